// The words of an install report: badges, outcome lines and the copied text.
import type { TaskDetail } from "../bindings";

export type OutcomeKind = "installed" | "unchanged" | "skipped" | "failed";
type Tr = (key: string, values?: Record<string, unknown>) => string;

export const outcomeKind = (d: TaskDetail): OutcomeKind => (d.outcome as { kind: OutcomeKind }).kind;

export function outcomeLine(t: Tr, d: TaskDetail): string {
  const o = d.outcome as { kind: OutcomeKind; fetched?: string; placement?: string; reason?: string };
  if (o.kind === "installed") {
    const key = `${o.fetched === "cached" ? "cached" : "downloaded"}${o.placement === "copied" ? "Copied" : "Linked"}`;
    return t(`tasks.report.outcome.${key}`);
  }
  if (o.kind === "unchanged") return t("tasks.report.outcome.unchanged");
  return t("tasks.report.reason", { reason: o.reason ?? "" });
}

/** The report as text: a heading, then one line per shown row. */
export function reportText(t: Tr, kindLabel: string, title: string, rows: TaskDetail[]): string {
  const lines = rows.map((d) =>
    [d.name, t(`tasks.report.badge.${outcomeKind(d)}`), outcomeLine(t, d), d.host, d.sha1, d.install_path].filter((x) => x).join(" — "),
  );
  return [`${kindLabel} — ${title} (${rows.length})`, ...lines].join("\n");
}
