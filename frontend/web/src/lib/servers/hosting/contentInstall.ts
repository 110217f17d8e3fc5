// One catalogue install into a server, shared by the browser's cards and the detail dialog: the
// versions for the server, the author's download rule, the kind's install command and its toasts.
import { commands, type ModSummary, type ModVersion, type ServerWithStatus } from "../../bindings";
import { describeError, translate } from "../../i18n";
import { projectPageUrl } from "../../catalogue/browse";
import { openLink } from "../../widgets/links";
import { toasts } from "../../widgets/toasts";
import { contentApi, datapackApi, type AddonKind } from "./addonsApi";

const ns = (kind: AddonKind) => (kind === "plugin" ? "servers.plugins" : "servers.mods");

/** The loader a mod search and version list ask for: the server's core when it loads mods. */
export function modLoader(kind: AddonKind, server: ServerWithStatus) {
  const l = server.loader;
  return kind === "mod" && l !== "vanilla" && l !== "paper" && l !== "purpur" ? l : null;
}

export function versionsFor(kind: AddonKind, server: ServerWithStatus, hit: ModSummary) {
  if (kind === "plugin") return commands.modsPluginVersions(hit.source, hit.project_id, server.mc_version, server.loader);
  if (kind === "datapack") return commands.modsDatapackVersions(hit.source, hit.project_id, server.mc_version);
  return commands.modsVersions(hit.source, hit.project_id, server.mc_version, modLoader(kind, server));
}

/** The project a version belongs to, as a hit or an installed row names it. */
export type ProjectRef = Pick<ModSummary, "source" | "project_id" | "name"> & { slug?: string | null; author?: string | null };

/** A version whose file may not be fetched by other programs: its page opens instead. */
export function openExternal(kind: AddonKind, hit: ProjectRef, version: ModVersion) {
  const page = projectPageUrl(hit.source, { slug: hit.slug, projectId: hit.project_id, author: hit.author });
  void openLink(kind === "plugin" && version.primary_file.url ? version.primary_file.url : page);
  toasts.warning(translate(`${ns(kind)}.externalDownload`, { name: hit.name }));
}

/** Installs `version` of `hit`; the error text when it failed. */
export async function installVersion(kind: AddonKind, server: ServerWithStatus, hit: ModSummary, version: ModVersion): Promise<string | undefined> {
  if (!version.primary_file.distribution_allowed) {
    openExternal(kind, hit, version);
    return undefined;
  }
  let installed: string[];
  let unresolved: string[] = [];
  if (kind === "datapack") {
    const r = await datapackApi.installVersion(server.id, version);
    if (r.status !== "ok") return describeError(r.error);
    installed = [r.data.filename];
  } else {
    const r = await contentApi.install(kind, server.id, hit.source, hit.project_id, version.version_id);
    if (r.status !== "ok") return describeError(r.error);
    ({ installed, unresolved } = r.data);
  }
  const extra = Math.max(0, installed.length - 1);
  toasts.success(extra ? translate(`${ns(kind)}.installedWithDeps`, { name: hit.name, count: extra }) : translate(`${ns(kind)}.installedOne`, { name: hit.name }));
  if (unresolved.length) toasts.warning(translate(`${ns(kind)}.someDepsUnresolved`, { deps: unresolved.join(", ") }));
  return undefined;
}
