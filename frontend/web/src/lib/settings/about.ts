// The build line of About and the version summary copied for bug reports.
import type { BuildInfo } from "../bindings";
import type { Translate } from "../i18n/catalogue";

/** "v1.2.3 · abc1234 · linux x86_64 · fork: someone/quarnel" in the reader's words. */
export function buildLine(t: Translate, info: BuildInfo): string {
  const b = info.build;
  const kind =
    b.kind === "tagged" ? b.tag
    : b.kind === "unrecognised" ? t("settings.about.buildUnrecognised", { raw: b.raw })
    : b.kind === "local" ? t("settings.about.buildLocal")
    : t("settings.about.buildDevelopment");
  const parts = [kind];
  if (info.commit) parts.push(info.commit);
  parts.push(`${info.os} ${info.arch}`);
  if (info.fork) parts.push(t("settings.about.buildFork", { repo: info.fork }));
  return parts.join(" · ");
}

/** The text "Copy version info" puts on the clipboard; always in English, for bug reports. */
export function versionInfoText(info: BuildInfo | undefined, ownVersion: string): string {
  if (!info) return [`Quarnel ${ownVersion}`, "Build: unknown", "OS: unknown"].join("\n");
  const b = info.build;
  const build =
    b.kind === "tagged" ? (info.commit ? `${b.tag} (${info.commit})` : b.tag)
    : b.kind === "unrecognised" ? `${b.raw} (unrecognised)`
    : b.kind;
  const lines = [`Quarnel ${info.version}`, `Build: ${build}`];
  if (info.fork) lines.push(`Fork: ${info.fork}`);
  lines.push(`OS: ${info.os} ${info.arch}`);
  return lines.join("\n");
}
