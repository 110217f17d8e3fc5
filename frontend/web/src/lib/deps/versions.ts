// Installing a chosen build of a dependency by hand: the versions a report row offers with
// whether each fits the declared range, a missing tree child's newest build for the instance,
// and running either through the install runner, asking once about a build not made for this
// instance. Also where a failed automatic install sends the player to search.
import type { CommandResult } from "../ipc";
import type { DepTreeNode, DepViolation, Error as AppError, InstallMissingOutcome, InstallSummary, LoaderKind, ModSource, ModVersion, RangeFamily, VersionFixPlan } from "../bindings";
import type { InstanceFacts } from "../catalogue/install";
import type { RunRequest } from "../catalogue/runner";
import { refProjectId } from "../catalogue/browse";
import { depName } from "./report";

export interface PickerEntry {
  version: ModVersion;
  /** Undefined when the range could not be judged: no mark is shown then. */
  fits?: boolean;
}

/** The catalogue project whose builds a row's picker lists, when the row knows one. */
export function pickerProject(v: DepViolation): { source: ModSource; projectId: string } | undefined {
  if (v.kind === "missing_required" || v.kind === "required_disabled" || v.kind === "platform_mismatch") return undefined;
  const p = v.provider_project;
  return p ? { source: p.source, projectId: refProjectId(p) } : undefined;
}

export type Satisfying = (versions: string[], needed: string, family: RangeFamily) => Promise<number[]>;

/**
 * Marks each build as fitting the row's range or not. For an incompatibility the range names
 * the builds that break the dependent, so those are the ones out of range.
 */
export async function markVersions(v: DepViolation, versions: ModVersion[], satisfying: Satisfying): Promise<PickerEntry[]> {
  let inside: Set<number> | undefined;
  try {
    inside = new Set(await satisfying(versions.map((x) => x.version_number), v.needed, v.family ?? v.needed_desc.family));
  } catch {
    inside = undefined;
  }
  const incompatible = v.kind === "incompatible_installed";
  return versions.map((version, i) => ({ version, fits: inside ? inside.has(i) !== incompatible : undefined }));
}

/** Where "Install" sends the player when the catalogues did not yield the mod: search for it. */
export function searchFallback(v: DepViolation, outcome: InstallMissingOutcome | undefined): string {
  const query = outcome?.kind === "open_search" ? outcome.query.trim() : "";
  return query || v.dep_id;
}

/** What the panel does with the answer of an automatic install of a missing mod. */
export type InstallRoute = "installed" | "already" | "busy" | "offline" | "search";

/** Whether an error says the catalogues could not be reached at all (not that they said no). */
export function unreachable(error: unknown): boolean {
  const e = error as { kind?: string; failure?: { kind?: string } } | null | undefined;
  if (e?.kind === "mods_platform_unreachable") return true;
  if (e?.kind !== "network" && e?.kind !== "mods_network") return false;
  return ["unreachable", "timeout", "tls", "interrupted"].includes(e.failure?.kind ?? "");
}

export function installRoute(r: { ok: boolean; kind?: string; offline?: boolean }): InstallRoute {
  if (r.ok) return "installed";
  if (r.offline) return "offline";
  if (r.kind === "mods_already_installed") return "already";
  if (r.kind === "instance_busy") return "busy";
  return "search";
}

export interface InstallDeps {
  versions(source: ModSource, projectId: string, mcVersion: string | null, loader: LoaderKind | null): Promise<CommandResult<ModVersion[], AppError>>;
  install(instanceId: string, version: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>>;
  update(instanceId: string, oldSha1: string, version: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>>;
  run(req: RunRequest<InstallSummary, AppError>): Promise<CommandResult<InstallSummary, AppError>>;
  askOffPlatform(name: string, version: ModVersion, instance: InstanceFacts): Promise<boolean>;
}

export type InstallOutcome = { status: "ok"; summary: InstallSummary } | { status: "error"; error: AppError } | { status: "declined" } | { status: "none" };

/**
 * One build through the runner: replacing `replaces` when given, else added beside the others.
 * A refusal as not made for this instance is asked about once and retried with consent.
 */
export async function installBuild(deps: InstallDeps, instance: InstanceFacts, name: string, version: ModVersion, replaces?: string): Promise<InstallOutcome> {
  let allowOffPlatform = false;
  for (;;) {
    const allow = allowOffPlatform;
    const r = await deps.run({
      kind: replaces ? "mod-update" : "mod-install",
      instanceId: instance.id,
      title: name,
      projects: [version.project_id],
      run: () => (replaces ? deps.update(instance.id, replaces, version, allow) : deps.install(instance.id, version, allow)),
      details: (s) => s.details,
    });
    if (r.status === "ok") return { status: "ok", summary: r.data };
    if (allowOffPlatform || r.error.kind !== "mod_version_not_for_instance") return { status: "error", error: r.error };
    if (!(await deps.askOffPlatform(name, version, instance))) return { status: "declined" };
    allowOffPlatform = true;
  }
}

/** A report row's pick: it replaces the installed provider, or is added when there is none. */
export const installPick = (deps: InstallDeps, instance: InstanceFacts, v: DepViolation, version: ModVersion) =>
  installBuild(deps, instance, depName(v), version, v.provider_sha1 ?? undefined);

/**
 * One side of a fix plan: the dependent's new build replaces the dependent; the provider's
 * replaces the installed provider, or is added when there is none.
 */
export function installPlanned(deps: InstallDeps, instance: InstanceFacts, v: DepViolation, plan: VersionFixPlan, side: "dependent" | "provider"): Promise<InstallOutcome> {
  const choice = side === "dependent" ? plan.update_dependent : plan.change_provider;
  if (!choice) return Promise.resolve({ status: "none" });
  if (side === "dependent") return installBuild(deps, instance, v.dependent_name, choice.version, v.dependent_sha1);
  return installBuild(deps, instance, depName(v), choice.version, v.provider_sha1 ?? undefined);
}

/** A missing tree child: the newest build listed for the instance's game version and loader. */
export async function installChild(deps: InstallDeps, instance: InstanceFacts, node: Pick<DepTreeNode, "source" | "project_id" | "name">): Promise<InstallOutcome> {
  const loader = instance.loader === "vanilla" ? null : instance.loader;
  const listed = await deps.versions(node.source, node.project_id, instance.mc_version, loader);
  if (listed.status === "error") return listed;
  const newest = listed.data[0];
  if (!newest) return { status: "none" };
  return installBuild(deps, instance, node.name, newest);
}
