// The world migration dialog's decisions that need no screen: which instances may receive the
// world, what the plan says in lines, why the run button is off, and how the outcome is told.
import type { DatapackRejection, LeftReason, MigrationMode, MigrationOutcome, MigrationPlan, MigrationProgress, VersionVerdict } from "../bindings";
import type { Translate } from "../i18n/catalogue";
import { loaderName } from "../i18n/format";
import { SpeedMeter, type Progress, type Rate } from "../ops/store";

/** What the dialog hands the Worlds tab after a migration. */
export interface MigrationDone {
  mode: MigrationMode;
  outcome: MigrationOutcome;
  world: string;
  source: string;
  target: string;
}

interface Candidate {
  id: string;
  name: string;
  loader: string;
  mc_version: string;
}

/** Every other instance with a game version may receive the world; those without are named apart. */
export function migrationTargets<T extends Candidate>(list: T[], sourceId: string): { candidates: T[]; excluded: string[] } {
  const others = list.filter((i) => i.id !== sourceId);
  return { candidates: others.filter((i) => i.mc_version), excluded: others.filter((i) => !i.mc_version).map((i) => i.name) };
}

export function targetLabel(tr: Translate, i: Candidate, running: boolean): string {
  const base = `${i.name} · ${loaderName(i.loader)} ${i.mc_version}`;
  return running ? `${base} — ${tr("worlds.quickPlay.disabledRunning")}` : base;
}

/** A line of the summary: its key and values, and whether it warns. */
export interface PlanLine {
  key: string;
  values?: Record<string, unknown>;
  warn?: boolean;
  indent?: boolean;
}

/** The datapack lines: the total, then each kind of outcome above zero. */
export function datapackLines(plan: Pick<MigrationPlan, "datapacks" | "datapacks_folders">): PlanLine[] {
  const kinds = plan.datapacks.map((d) => d.predicted);
  const linked = kinds.filter((k) => k.kind === "linked").length;
  const nameTaken = kinds.filter((k) => k.kind === "left_as_copy" && k.reason.kind === "name_held_by_different_pack").length;
  const keptOther = kinds.filter((k) => k.kind === "left_as_copy" && k.reason.kind !== "name_held_by_different_pack").length;
  const adopted = kinds.length - linked - nameTaken - keptOther;
  const lines: PlanLine[] = [{ key: "worlds.migrate.datapacks.total", values: { count: kinds.length } }];
  const add = (key: string, count: number) => count > 0 && lines.push({ key: `worlds.migrate.datapacks.${key}`, values: { count }, indent: true });
  add("inTarget", linked);
  add("adopted", adopted);
  add("keptNameTaken", nameTaken);
  add("keptNotAdded", keptOther);
  add("folders", plan.datapacks_folders);
  return lines;
}

const UNKNOWN_KEYS: Record<Extract<VersionVerdict, { kind: "unknown" }>["reason"], string> = {
  no_level_dat: "noLevelDat",
  unreadable: "unreadable",
  not_recorded: "notRecorded",
  target_version_unset: "targetVersionUnset",
  target_not_installed: "targetNotInstalled",
  target_not_recorded: "targetNotRecorded",
};

/** The verdict's line; none when the versions are the same. */
export function verdictLine(tr: Translate, plan: Pick<MigrationPlan, "verdict" | "world_version_name">, targetVersion: string): PlanLine | undefined {
  const v = plan.verdict;
  const name = plan.world_version_name ?? tr("worlds.migrate.verdict.versionNameUnknown");
  if (v.kind === "will_upgrade") return { key: "worlds.migrate.verdict.willUpgrade", values: { target: targetVersion }, warn: true };
  if (v.kind === "world_is_newer") return { key: "worlds.migrate.verdict.worldIsNewer", values: { name, target: targetVersion }, warn: true };
  if (v.kind === "unknown") return { key: `worlds.migrate.verdict.unknown.${UNKNOWN_KEYS[v.reason]}`, values: { target: targetVersion } };
  return undefined;
}

/** Every summary line in order, the plan's once it is loaded. */
export function summaryLines(tr: Translate, s: { mode: MigrationMode; sizeText: string; backups: number; plan: MigrationPlan | undefined; targetVersion: string }): PlanLine[] {
  const lines: PlanLine[] = [];
  if (s.sizeText) lines.push({ key: "worlds.migrate.size", values: { size: s.sizeText } });
  lines.push({ key: s.mode === "move" ? "worlds.migrate.backupsMove" : "worlds.migrate.backupsCopy", values: { count: s.backups } });
  const plan = s.plan;
  if (!plan) return lines;
  if (plan.world_version_name) lines.push({ key: "worlds.migrate.worldVersion", values: { name: plan.world_version_name } });
  lines.push(...datapackLines(plan));
  const verdict = verdictLine(tr, plan, s.targetVersion);
  if (verdict) lines.push(verdict);
  if (plan.mods_missing_in_target > 0) lines.push({ key: "worlds.migrate.modsMissing", values: { count: plan.mods_missing_in_target }, warn: true });
  if (plan.source_loader !== plan.target_loader) lines.push({ key: "worlds.migrate.loaderDiffers", values: { source: loaderName(plan.source_loader), target: loaderName(plan.target_loader) } });
  return lines;
}

/** Why the run button is off, first match wins; none when it may run. */
export function runBlockReason(tr: Translate, s: { fellBack: boolean; candidates: number; sourceBusy: boolean; target: string; planning: boolean }): string | undefined {
  if (s.fellBack) return tr("page.dataRootFallback.createDisabledReason");
  if (!s.candidates) return tr("worlds.migrate.noTargets");
  if (s.sourceBusy) return tr("worlds.migrate.disabledBusy");
  if (!s.target) return tr("worlds.migrate.disabledNoTarget");
  if (s.planning) return tr("worlds.migrate.disabledPlanning");
  return undefined;
}

/** A progress message as the task shows it: bytes while copying, files while linking and during backups. */
export function progressOf(m: MigrationProgress): { phase: string; progress: Progress | null } {
  if (m.phase === "copying") return { phase: m.phase, progress: { current: m.current, total: m.total, unit: "bytes" } };
  if (m.phase === "linking" || m.phase === "backups") return { phase: m.phase, progress: { current: m.current, total: m.total, unit: "files" } };
  return { phase: m.phase, progress: null };
}

/**
 * Turns the channel's messages into task fields; while bytes are copied the rate and time left
 * are measured, and refreshed at most once a second.
 */
export function progressTracker(now: () => number = () => Date.now()) {
  const meter = new SpeedMeter();
  let shownAt: number | undefined;
  return (m: MigrationProgress): { phase: string; progress: Progress | null; rate?: Rate | null } => {
    const fields = progressOf(m);
    if (m.phase !== "copying") return { ...fields, rate: null };
    const at = now();
    meter.sample(m.current, at);
    if (shownAt !== undefined && at - shownAt < 1000) return fields;
    shownAt = at;
    return { ...fields, rate: { bytesPerSec: meter.speed || null, etaSeconds: meter.eta(m.current, m.total) } };
  };
}

/** Whether the outcome has something the user should know beyond where the world now is. */
export function hasCaveat(o: MigrationOutcome): boolean {
  return (
    o.datapacks.some((d) => d.result.kind === "left_as_copy" || d.result.kind === "copied_not_linked") ||
    o.links_skipped > 0 ||
    o.backups_left > 0 ||
    (o.source_state.kind !== "removed" && o.source_state.kind !== "untouched")
  );
}

const LEFT_KEYS: Record<Exclude<LeftReason["kind"], "not_a_datapack">, string> = {
  name_held_by_different_pack: "nameHeldByDifferentPack",
  too_large: "tooLarge",
  link_failed: "linkFailed",
  unreadable: "unreadable",
  io: "io",
};
const REJECTION_KEYS: Record<DatapackRejection, string> = { not_a_zip: "notAZip", is_a_resource_pack: "isAResourcePack", not_a_pack: "notAPack" };

export function leftReasonText(tr: Translate, r: LeftReason): string {
  if (r.kind === "not_a_datapack") return tr(`errors.datapackInvalidReason.${REJECTION_KEYS[r.reason]}`);
  return tr(`worlds.migrate.leftReason.${LEFT_KEYS[r.kind]}`);
}

/** The outcome toast: a warning with every caveat, else a success. */
export function outcomeToast(tr: Translate, done: MigrationDone): { kind: "success" | "warning"; title: string; lines: string[] } {
  const { outcome: o, world: name, source, target } = done;
  const lines = [tr("worlds.migrate.toast.nowIn", { target, name: o.final_folder_name })];
  for (const d of o.datapacks) {
    if (d.result.kind === "left_as_copy") lines.push(tr("worlds.migrate.toast.datapackLeftAsCopy", { filename: d.filename, reason: leftReasonText(tr, d.result.reason) }));
    else if (d.result.kind === "copied_not_linked") lines.push(tr("worlds.migrate.toast.datapackCopiedNotLinked", { filename: d.filename }));
  }
  if (o.links_skipped > 0) lines.push(tr("worlds.migrate.toast.linksSkipped", { count: o.links_skipped }));
  if (done.mode === "move" && o.backups_left > 0) lines.push(tr("worlds.migrate.toast.backupsLeft", { source, count: o.backups_left }));
  if (o.source_state.kind === "left_intact") lines.push(tr("worlds.migrate.toast.sourceLeftIntact", { name, source, target }));
  if (o.source_state.kind === "left_partial") lines.push(tr("worlds.migrate.toast.sourceLeftPartial", { name, source, target }));
  const title = tr(done.mode === "move" ? "worlds.migrate.toast.titleMoved" : "worlds.migrate.toast.titleCopied", { name });
  return { kind: hasCaveat(o) ? "warning" : "success", title, lines };
}
