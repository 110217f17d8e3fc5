// What the Add-ons tab's pack lists share (resource packs, shaders, the datapack library): the
// catalogue names and icons of their packs, and how an update check is told.
import { commands, type AssetUpdateCheck, type ModSource, type ModSummary } from "../bindings";
import type { CommandResult } from "../ipc";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { projectKey } from "../updates/updates";

// Asked once per project for the page's life; a failed ask leaves the pack's own name and is
// tried again on the next read.
const known = new Map<string, ModSummary>();

/** The catalogue summaries of these packs by `projectKey`, asking only for projects not yet known. */
export async function packSummaries(packs: { source: ModSource | null; project_id: string | null }[]): Promise<Map<string, ModSummary>> {
  const missing = new Map<ModSource, Set<string>>();
  for (const { source, project_id } of packs) {
    if (!source || !project_id || known.has(projectKey(source, project_id))) continue;
    missing.set(source, (missing.get(source) ?? new Set()).add(project_id));
  }
  for (const [source, ids] of missing) {
    const r = await commands.modsProjects(source, [...ids]).catch(() => undefined);
    if (r?.status === "ok") for (const s of r.data) known.set(projectKey(s.source, s.project_id), s);
  }
  const out = new Map<string, ModSummary>();
  for (const { source, project_id } of packs) {
    const s = source && project_id ? known.get(projectKey(source, project_id)) : undefined;
    if (s) out.set(projectKey(s.source, s.project_id), s);
  }
  return out;
}

/** An update check's toast: what failed, or that everything is current; nothing when updates were found. */
export function toastUpdateCheck(r: CommandResult<AssetUpdateCheck[]>) {
  if (r.status === "error") return void toasts.warning(translate("addons.installed.checkFailed"), [describeFailure(r.error)]);
  const failed = r.data.filter((c) => c.state.kind === "check_failed");
  if (failed.length) toasts.warning(translate("addons.installed.checkFailed"), failed.map((c) => ({ names: c.name, reason: c.state.kind === "check_failed" ? c.state.reason : "" })));
  else if (!r.data.some((c) => c.state.kind === "update_available")) toasts.success(translate("addons.installed.upToDateToast"));
}
