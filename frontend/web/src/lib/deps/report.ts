// The dependency report's own logic: the order violations show in, their texts, which of them
// the program can fix by itself, what Fix all does and how many it fixed, and what the rows
// learn from the dependency graph.
import type { DependencyGraph, DepTreeNode, DepViolation, PreflightReport, ViolationKind } from "../bindings";
import type { Translate } from "../i18n/catalogue";
import { describeRangeWords } from "../ranges/words";

export const KIND_ORDER: ViolationKind[] = [
  "platform_mismatch",
  "missing_required",
  "required_disabled",
  "version_out_of_range",
  "optional_out_of_range",
  "incompatible_installed",
];

const RANGE_KINDS: ViolationKind[] = ["version_out_of_range", "optional_out_of_range", "incompatible_installed"];
export const isRangeKind = (k: ViolationKind) => RANGE_KINDS.includes(k);

export function orderViolations(violations: DepViolation[]): DepViolation[] {
  return [...violations].sort((a, b) => KIND_ORDER.indexOf(a.kind) - KIND_ORDER.indexOf(b.kind) || a.dep_id.localeCompare(b.dep_id));
}

/** A violation's identity across two reports. */
export const violationKey = (v: DepViolation) => `${v.kind}|${v.dependent_sha1.toLowerCase()}|${v.dep_id}`;
const pairKey = (v: DepViolation) => `${v.dependent_sha1.toLowerCase()}|${v.dep_id}`;

/** Blocking violations gate a launch, unless a modpack is still missing files. */
export function gates(report: PreflightReport | undefined): boolean {
  return !!report && report.violations.length > 0 && !(report.pack_completion?.outstanding.length ?? 0);
}

export type FixKind = "enable" | "install" | "plan" | null;

export function fixKind(v: DepViolation): FixKind {
  if (v.kind === "required_disabled") return v.provider_sha1 ? "enable" : null;
  if (v.kind === "missing_required") return "install";
  if (isRangeKind(v.kind)) return "plan";
  return null;
}

/** The dependency's name as shown: the provider's, a known catalogue name, else its id. */
export function depName(v: DepViolation, known: Record<string, string> = {}): string {
  return v.provider_name?.trim() || known[v.dep_id] || v.dep_id;
}

export function violationText(v: DepViolation, t: Translate, known: Record<string, string> = {}): string {
  const values = {
    dependent: v.dependent_name || v.dependent_sha1.slice(0, 8),
    dep: depName(v, known),
    needed: describeRangeWords(v.needed_desc, t),
    installed: v.installed_version ?? "?",
    platform: depName(v, known),
  };
  switch (v.kind) {
    case "missing_required":
      return t("mods.preflight.missing", values);
    case "required_disabled":
      return t("mods.preflight.requiredDisabled", values);
    case "version_out_of_range":
      return t("mods.preflight.outOfRange", values);
    case "incompatible_installed":
      return v.needed_desc.soft || !v.needed.trim()
        ? t("mods.preflight.incompatibleWithAny", values)
        : t("mods.preflight.incompatibleWith", values);
    case "optional_out_of_range":
      return t("mods.preflight.optionalOutOfRange", values);
    case "platform_mismatch":
      return t("mods.preflight.platformMismatch", values);
  }
}

export interface FixAllPlan {
  enable: { sha1: string; name: string }[];
  install: DepViolation[];
  plan: DepViolation[];
  attempted: DepViolation[];
}

/** What Fix all tries, in order: each provider enabled once, each missing id installed once. */
export function planFixAll(report: PreflightReport): FixAllPlan {
  const out: FixAllPlan = { enable: [], install: [], plan: [], attempted: [] };
  const seenEnable = new Set<string>();
  const seenInstall = new Set<string>();
  for (const v of orderViolations(report.violations)) {
    const kind = fixKind(v);
    if (!kind) continue;
    out.attempted.push(v);
    if (kind === "enable") {
      const sha = v.provider_sha1!.toLowerCase();
      if (!seenEnable.has(sha)) out.enable.push({ sha1: v.provider_sha1!, name: depName(v) });
      seenEnable.add(sha);
    } else if (kind === "install") {
      if (!seenInstall.has(v.dep_id)) out.install.push(v);
      seenInstall.add(v.dep_id);
    } else out.plan.push(v);
  }
  return out;
}

export const fixableCount = (report: PreflightReport | undefined) => (report ? planFixAll(report).attempted.length : 0);

/** Attempted violations that the new report no longer holds, by key and by pair. */
export function fixedCount(attempted: DepViolation[], after: PreflightReport): number {
  const keys = new Set(after.violations.map(violationKey));
  const pairs = new Set(after.violations.map(pairKey));
  return attempted.filter((v) => !keys.has(violationKey(v)) && !pairs.has(pairKey(v))).length;
}

export interface GraphFacts {
  /** Distinct required projects per root sha1 (the root itself excluded). */
  depCount: Record<string, number>;
  optionalCount: Record<string, number>;
  /** Per project id, the names of enabled roots requiring it. */
  requiredBy: Record<string, string[]>;
  /** Root sha1 per project id, to find a project's row. */
  rootOf: Record<string, string>;
}

function walkRequired(nodes: DepTreeNode[], into: Set<string>) {
  for (const n of nodes) {
    if (n.declared !== "required" || into.has(n.project_id)) continue;
    into.add(n.project_id);
    if (!n.cycle) walkRequired(n.children, into);
  }
}

export function graphFacts(graph: DependencyGraph | undefined, enabled: (sha1: string) => boolean): GraphFacts {
  const facts: GraphFacts = { depCount: {}, optionalCount: {}, requiredBy: {}, rootOf: {} };
  for (const root of graph?.roots ?? []) {
    const sha = root.sha1.toLowerCase();
    facts.rootOf[root.project_id] = sha;
    const required = new Set<string>();
    walkRequired(root.required, required);
    required.delete(root.project_id);
    facts.depCount[sha] = required.size;
    facts.optionalCount[sha] = new Set(root.optional.map((n) => n.project_id)).size;
    if (!enabled(sha)) continue;
    for (const p of required) (facts.requiredBy[p] ??= []).push(root.name);
  }
  return facts;
}

export type ChildState = "cycleSelf" | "cycleAbove" | "installed" | "disabled" | "mismatch" | "loaderRequired" | "platformOnly" | "unknown" | "optional";

const norm = (s: string) => s.toLowerCase().replace(/[^a-z0-9]+/g, "");

/** Whether a violation of `dependentSha1` is about the project of `node`. */
function about(v: DepViolation, dependentSha1: string, node: { project_id: string; name: string }): boolean {
  if (v.dependent_sha1.toLowerCase() !== dependentSha1.toLowerCase()) return false;
  const p = v.provider_project;
  const projectId = p ? (p.source === "modrinth" ? p.project_id : String(p.mod_id)) : undefined;
  return projectId === node.project_id || v.dep_id === node.project_id || norm(v.dep_id) === norm(node.name);
}

/** How a child of a root's tree reads, judged with the report when there is one. */
/** The version conflict a tree child of `rootSha1` shows as "version mismatch", if any. */
export function conflictOf(rootSha1: string, node: DepTreeNode, report: PreflightReport | undefined): DepViolation | undefined {
  if (!node.installed || node.disabled || node.cycle) return undefined;
  return report?.violations.find((v) => isRangeKind(v.kind) && about(v, rootSha1, node));
}

export function childState(rootSha1: string, rootProject: string, node: DepTreeNode, report: PreflightReport | undefined): ChildState {
  if (node.cycle) return node.project_id === rootProject ? "cycleSelf" : "cycleAbove";
  const violations = report?.violations.filter((v) => about(v, rootSha1, node)) ?? [];
  if (node.installed) {
    if (node.disabled) return "disabled";
    return violations.some((v) => isRangeKind(v.kind)) ? "mismatch" : "installed";
  }
  if (node.declared === "optional") return "optional";
  if (violations.some((v) => v.kind === "missing_required")) return "loaderRequired";
  return report ? "platformOnly" : "unknown";
}
