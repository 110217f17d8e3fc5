// The Overview's own rules: the status pill, what needs attention and in which order, and how
// the mods' problems are counted and coloured.
import type { DiagnosisStatus, PreflightReport } from "../bindings";
import { gates } from "../deps/report";
import type { SettingsField } from "./state";

export type PillTone = "green" | "warning" | "accent" | "neutral" | "danger";

/** The status pill: the first state that applies. `blocking` undefined = mods not checked yet. */
export function statusPill(s: { running: boolean; hasVersion: boolean; installing: boolean; ready: boolean; blocking?: number }): { key: string; tone: PillTone } {
  if (s.running) return { key: "running", tone: "green" };
  if (!s.hasVersion) return { key: "pickVersion", tone: "warning" };
  if (s.installing) return { key: "installing", tone: "accent" };
  if (s.ready && s.blocking === undefined) return { key: "installed", tone: "neutral" };
  if (s.ready && s.blocking! > 0) return { key: "wontStart", tone: "danger" };
  if (s.ready) return { key: "ready", tone: "green" };
  return { key: "installRequired", tone: "warning" };
}

export interface ModProblems {
  /** Mods whose violations stop the game from starting. */
  blocking: number;
  /** Mods with violations that do not gate the launch (a modpack still missing files). */
  warnings: number;
}

/** Counted per mod, not per violation: one mod missing two libraries is one problem. */
export function modProblems(report: PreflightReport | undefined): ModProblems | undefined {
  if (!report) return undefined;
  const mods = new Set(report.violations.map((v) => v.dependent_sha1.toLowerCase())).size;
  return gates(report) ? { blocking: mods, warnings: 0 } : { blocking: 0, warnings: mods };
}

export type ProblemTone = "danger" | "warning" | "muted";
export const problemTone = (p: ModProblems | undefined): ProblemTone =>
  !p ? "muted" : p.blocking > 0 ? "danger" : p.warnings > 0 ? "warning" : "muted";

export type AttentionAction = { kind: "settings"; field: SettingsField } | { kind: "installed"; issues: boolean } | { kind: "logs" } | { kind: "pack" } | { kind: "servers" };
export interface AttentionItem {
  key: "blocking" | "launchFix" | "launchProblem" | "versionMissing" | "packMissing" | "mayNotWork" | "integrity" | "packUpdate" | "depsCheckFailed" | "serverFix";
  count?: number;
  action: AttentionAction;
}

/** The attention list in its order; mods that may not work only show when nothing blocks. */
export function attentionItems(s: {
  hasVersion: boolean; problems?: ModProblems; launch?: DiagnosisStatus; integrityProblems?: number; depsCheckFailed: boolean;
  /** Pack mods the import could not fetch that are still not resolved. */
  packMissing?: number; packUpdate?: boolean;
  /** A dedicated server's latest diagnosis offers a repair. */
  serverFix?: boolean;
}): AttentionItem[] {
  const items: AttentionItem[] = [];
  const blocking = s.problems?.blocking ?? 0;
  const warnings = s.problems?.warnings ?? 0;
  if (blocking > 0) items.push({ key: "blocking", count: blocking, action: { kind: "installed", issues: true } });
  if (s.launch === "actionable") items.push({ key: "launchFix", action: { kind: "logs" } });
  else if (s.launch === "advisory") items.push({ key: "launchProblem", action: { kind: "logs" } });
  if (!s.hasVersion) items.push({ key: "versionMissing", action: { kind: "settings", field: "mc" } });
  if (s.packMissing) items.push({ key: "packMissing", count: s.packMissing, action: { kind: "pack" } });
  if (blocking === 0 && warnings > 0) items.push({ key: "mayNotWork", count: warnings, action: { kind: "installed", issues: true } });
  if (s.integrityProblems) items.push({ key: "integrity", count: s.integrityProblems, action: { kind: "settings", field: "integrity" } });
  if (s.packUpdate) items.push({ key: "packUpdate", action: { kind: "pack" } });
  if (s.depsCheckFailed) items.push({ key: "depsCheckFailed", action: { kind: "installed", issues: false } });
  if (s.serverFix) items.push({ key: "serverFix", action: { kind: "servers" } });
  return items;
}

/** Whether any server's stored diagnosis has a one-click repair on offer. */
export const serverFixAvailable = (diagnoses: Record<string, { status: string; server_repair?: string | null } | null>) =>
  Object.values(diagnoses).some((d) => !!d && d.status === "actionable" && !!d.server_repair);

export interface ModStats {
  instanceId: string;
  total: number;
  enabled: number;
  disabled: number;
}
