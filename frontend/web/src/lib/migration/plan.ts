// The migration dialog's choices over a plan: which dependencies a ticked replacement forces,
// whether anything would be applied, and what is sent.
import type { McMigrationRowOutcome, McMigrationSelections, StrandedDisposition } from "../bindings";
import type { McMigrationPlan, MigrationPlanPhase, NewDependencyRow, StrandedReason, UnjudgedReason } from "./api";

export interface Choices {
  /** Ticked replaceable rows, by SHA-1. */
  replace: Set<string>;
  /** Dependencies the user ticked, by `depKey`. */
  deps: Set<string>;
  /** Chosen dispositions of stranded and no-release rows, by SHA-1. */
  dispositions: Map<string, StrandedDisposition>;
}

export const noChoices = (): Choices => ({ replace: new Set(), deps: new Set(), dispositions: new Map() });

export const depKey = (d: Pick<NewDependencyRow, "source" | "project_id">) => `${d.source}:${d.project_id}`;

/** A dependency some ticked replacement needs: ticked and locked. */
export function depForced(plan: McMigrationPlan, choices: Choices, dep: NewDependencyRow): boolean {
  const tickedNames = new Set(plan.replaceable.filter((r) => choices.replace.has(r.sha1)).map((r) => r.name));
  return dep.needed_by.some((n) => tickedNames.has(n));
}

export function depTicked(plan: McMigrationPlan, choices: Choices, dep: NewDependencyRow): boolean {
  return choices.deps.has(depKey(dep)) || depForced(plan, choices, dep);
}

/** Whether the plan holds anything to decide at all. */
export function hasWork(plan: McMigrationPlan): boolean {
  return plan.replaceable.length + plan.new_dependencies.length + plan.stranded.length + plan.no_platform_build.length > 0;
}

/** A ticked row or any explicit choice, "Keep" included. */
export function canApply(plan: McMigrationPlan, choices: Choices): boolean {
  return choices.replace.size > 0 || plan.new_dependencies.some((d) => depTicked(plan, choices, d)) || choices.dispositions.size > 0;
}

/** What Apply sends: every stranded and no-release row goes along, "keep" unless chosen otherwise. */
export function selections(plan: McMigrationPlan, choices: Choices): McMigrationSelections {
  return {
    replace: plan.replaceable.filter((r) => choices.replace.has(r.sha1)).map((r) => ({ old_sha1: r.sha1, target: r.target })),
    new_dependencies: plan.new_dependencies.filter((d) => depTicked(plan, choices, d)).map((d) => d.target),
    stranded: [...plan.stranded, ...plan.no_platform_build].map((r) => ({ sha1: r.sha1, disposition: choices.dispositions.get(r.sha1) ?? "keep" })),
  };
}

export function loadingKey(phase: MigrationPlanPhase | undefined): string {
  if (phase === "finding_replacements") return "mods.migration.progress.findingReplacements";
  if (phase === "resolving_dependencies") return "mods.migration.progress.resolvingDependencies";
  return "mods.migration.loading";
}

const REASON_KEYS: Record<Exclude<StrandedReason["kind"], "loader_too_old">, string> = {
  no_build_for_target: "mods.migration.reason.noBuildForTarget",
  no_project_to_ask: "mods.migration.reason.noProjectToAsk",
  pack_origin: "mods.migration.reason.packOrigin",
  query_failed: "mods.migration.reason.queryFailed",
};

export function reasonText(reason: StrandedReason): { key: string; values?: Record<string, string> } {
  if (reason.kind !== "loader_too_old") return { key: REASON_KEYS[reason.kind] };
  return reason.built_for_mc ? { key: "mods.migration.reason.loaderTooOldFor", values: { mc: reason.built_for_mc } } : { key: "mods.migration.reason.loaderTooOld" };
}

const UNJUDGED_KEYS: Record<UnjudgedReason, string> = {
  unreadable: "mods.migration.unjudgedReason.unreadable",
  pack_owned: "mods.migration.unjudgedReason.packOwned",
  no_mod_page: "mods.migration.unjudgedReason.noModPage",
  no_loader: "mods.migration.unjudgedReason.noLoader",
  platform_unavailable: "mods.migration.unjudgedReason.platformUnavailable",
  file_not_listed: "mods.migration.unjudgedReason.fileNotListed",
};
export const unjudgedKey = (r: UnjudgedReason) => UNJUDGED_KEYS[r];

const OUTCOME_KEYS: Record<McMigrationRowOutcome["kind"], string> = {
  replaced: "mods.migration.outcome.replaced",
  installed_dependency: "mods.migration.outcome.installedDependency",
  disabled: "mods.migration.outcome.disabled",
  removed: "mods.migration.outcome.removed",
  failed: "mods.migration.outcome.failedBadge",
};
export const outcomeKey = (kind: McMigrationRowOutcome["kind"]) => OUTCOME_KEYS[kind];

export function succeeded(outcomes: McMigrationRowOutcome[]): number {
  return outcomes.filter((o) => o.kind !== "failed").length;
}
