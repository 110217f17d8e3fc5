// Enabling, disabling and removing mods with their dependency questions, undo of a removal,
// the report's fixes one by one and all at once, and the launch gate that offers them.
import { get, writable } from "svelte/store";
import { commands, type Error as CommandError, type DepTreeNode, type DepViolation, type ModVersion, type ImpactedMod, type OrphanRef, type PreflightReport, type UninstallReceipt } from "../bindings";
import { describeFailure, translate } from "../i18n";
import { toasts, type ToastLine } from "../widgets/toasts";
import { activeInstanceId, instances } from "../app/state";
import { setModCheckGate } from "../launch/flow";
import { depName, fixedCount, gates, planFixAll } from "./report";
import { depCheckFailed, invalidate, reports } from "./store";
import { modsPlanVersionFix, modsUpdateOne, type VersionFixPlan } from "./api";
import type { CommandResult } from "../ipc";
import { question as installQuestion, runTracked } from "../catalogue/installer";
import { versionRef } from "../catalogue/installApi";
import type { InstanceFacts } from "../catalogue/install";
import { installChild, installPick, installPlanned, searchFallback, unreachable, type InstallDeps, type InstallOutcome } from "./versions";

export interface Target {
  sha1: string;
  name: string;
}

// ---------------------------------------------------------------------------------------------
// The question dialog: one for the whole front end; a new question waits for the open one.

export type QuestionMode = "impact-check-failed" | "enable-with-requirements" | "dependents-on-disable" | "dependents-on-remove" | "orphans";
export type Answer = "primary" | "secondary" | null;

export interface Question {
  mode: QuestionMode;
  title: string;
  lines: string[];
  dependents?: ImpactedMod[];
  removing?: string[];
  orphans?: OrphanRef[];
  note?: string;
  primary: string | ((picked: number) => string);
  secondary?: string;
  danger?: boolean;
  resolve: (answer: Answer, picked: string[]) => void;
}

export const question = writable<Question | undefined>(undefined);
let queue: Promise<unknown> = Promise.resolve();

export function ask(q: Omit<Question, "resolve">): Promise<{ answer: Answer; picked: string[] }> {
  const next = queue.then(
    () =>
      new Promise<{ answer: Answer; picked: string[] }>((resolve) =>
        question.set({
          ...q,
          resolve: (answer, picked) => {
            question.set(undefined);
            resolve({ answer, picked });
          },
        }),
      ),
  );
  queue = next.catch(() => undefined);
  return next;
}

// ---------------------------------------------------------------------------------------------
// Claims: a file already in a running action is left out of a second one.

const claimed = new Set<string>();
const claimKey = (instanceId: string, sha1: string) => `${instanceId}|${sha1.toLowerCase()}`;

function claim(instanceId: string, targets: Target[]): Target[] {
  const free = targets.filter((x) => !claimed.has(claimKey(instanceId, x.sha1)));
  for (const x of free) claimed.add(claimKey(instanceId, x.sha1));
  return free;
}
function release(instanceId: string, targets: Target[]) {
  for (const x of targets) claimed.delete(claimKey(instanceId, x.sha1));
}

const names = (xs: { name: string }[]) => xs.map((x) => x.name).join(", ");
const busyLine = (e: CommandError) => (e.kind === "instance_busy" ? [translate("mods.ops.busy")] : []);

/** The current name of an instance, for result lines after the user moved on. */
function profileLine(instanceId: string): string[] {
  if (get(activeInstanceId) === instanceId) return [];
  const name = get(instances).find((i) => i.id === instanceId)?.name ?? instanceId;
  return [translate("mods.ops.restore.inProfile", { profile: name })];
}

// ---------------------------------------------------------------------------------------------
// Switching on and off.

async function switchAll(instanceId: string, list: Target[], on: boolean, stopAtFailure: boolean) {
  const failed: { target: Target; error: CommandError }[] = [];
  let done = 0;
  for (const x of list) {
    const r = on ? await commands.modsEnable(instanceId, x.sha1) : await commands.modsDisable(instanceId, x.sha1);
    if (r.status === "error") {
      failed.push({ target: x, error: r.error });
      if (stopAtFailure) break;
    } else done++;
  }
  return { done, failed };
}

function reportSwitch(on: boolean, attempted: number, result: Awaited<ReturnType<typeof switchAll>>) {
  const { done, failed } = result;
  const lines: ToastLine[] = failed.map((f) => ({ names: f.target.name, reason: describeFailure(f.error) }));
  if (failed.some((f) => f.error.kind === "instance_busy")) lines.push(translate("mods.ops.busy"));
  const title =
    attempted === 1
      ? translate(on ? "mods.ops.failed.enable" : "mods.ops.failed.disable", { name: failed[0].target.name })
      : translate(on ? "deps.ops.enabledSome" : "deps.ops.disabledSome", { count: done, failed: failed.length });
  toasts.warning(title, lines);
}

function successToast(on: boolean, list: Target[]) {
  if (list.length === 1) toasts.success(translate(on ? "mods.installed.toastEnabled" : "mods.installed.toastDisabled", { name: list[0].name }));
  else toasts.success(translate(on ? "deps.ops.enabledMany" : "deps.ops.disabledMany", { count: list.length }));
}

export async function enableMods(instanceId: string, wanted: Target[]): Promise<void> {
  const targets = claim(instanceId, wanted);
  if (!targets.length) return;
  try {
    const name = targets[0].name;
    let list = targets;
    let ordered = false;
    const impact = await commands.modsEnableImpact(instanceId, targets.map((x) => x.sha1));
    if (impact.status === "error") {
      const { answer } = await ask({
        mode: "impact-check-failed",
        title: translate("mods.ops.checkFailed.requirements", { name }),
        lines: [describeFailure(impact.error)],
        primary: translate("mods.ops.checkFailed.enableAnyway"),
      });
      if (answer !== "primary") return;
    } else if (impact.data.requirements.length) {
      const reqs = impact.data.requirements;
      const { answer } = await ask({
        mode: "enable-with-requirements",
        title:
          targets.length === 1
            ? translate("mods.ops.enable.titleOne", { name, deps: names(reqs) })
            : translate("mods.ops.enable.titleMany", { count: targets.length, deps: names(reqs) }),
        lines: [translate("mods.ops.enable.body", { name: targets.length === 1 ? name : names(targets), deps: names(reqs), count: reqs.length })],
        primary: translate("mods.ops.enable.together"),
        secondary: translate("mods.ops.onlyTargets", { count: targets.length }),
      });
      if (!answer) return;
      if (answer === "primary") {
        const all = [...reqs, ...targets];
        const bySha = new Map(all.map((x) => [x.sha1.toLowerCase(), x]));
        const inOrder = impact.data.order.map((s) => bySha.get(s.toLowerCase())).filter((x): x is Target => !!x);
        list = [...inOrder, ...all.filter((x) => !inOrder.includes(x))];
        ordered = true;
      }
    }
    const result = await switchAll(instanceId, list, true, ordered);
    if (result.failed.length) reportSwitch(true, list.length, result);
    else successToast(true, list);
  } finally {
    release(instanceId, targets);
    invalidate(instanceId);
  }
}

/** Asks about dependents; answers the files to switch off (targets first when only those). */
async function withDependents(instanceId: string, targets: Target[], removing: boolean): Promise<{ go: boolean; dependents: Target[] }> {
  const name = targets[0].name;
  const impact = await commands.modsRemovalImpact(instanceId, targets.map((x) => x.sha1));
  if (impact.status === "error") {
    const { answer } = await ask({
      mode: "impact-check-failed",
      title: translate("mods.ops.checkFailed.dependents", { name }),
      lines: [describeFailure(impact.error)],
      primary: translate(removing ? "mods.ops.checkFailed.removeAnyway" : "mods.ops.checkFailed.disableAnyway"),
      danger: removing,
    });
    return { go: answer === "primary", dependents: [] };
  }
  const targetShas = new Set(targets.map((x) => x.sha1.toLowerCase()));
  const dependents = impact.data.dependents.filter((d) => !targetShas.has(d.sha1.toLowerCase()));
  if (!dependents.length) return { go: true, dependents: [] };
  const count = dependents.length;
  const { answer } = await ask({
    mode: removing ? "dependents-on-remove" : "dependents-on-disable",
    title:
      targets.length === 1
        ? translate(removing ? "mods.ops.remove.titleOne" : "mods.ops.disable.titleOne", { name })
        : translate(removing ? "mods.ops.remove.titleMany" : "mods.ops.disable.titleMany", { count: targets.length }),
    lines: [translate("mods.ops.dependents.lead", { dependents: count, count: targets.length })],
    dependents,
    note: translate("mods.ops.dependents.note", { dependents: count }),
    primary: translate(removing ? "mods.ops.remove.andDisable" : "mods.ops.disable.withDependents", { count }),
    secondary: translate("mods.ops.onlyTargets", { count: targets.length }),
    danger: removing,
  });
  if (!answer) return { go: false, dependents: [] };
  if (answer === "secondary") return { go: true, dependents: [] };
  // The impact's order is the safe order to switch off dependents in.
  const order = impact.data.order.map((s) => s.toLowerCase());
  const rank = (s: string) => {
    const i = order.indexOf(s.toLowerCase());
    return i < 0 ? order.length : i;
  };
  return { go: true, dependents: [...dependents].sort((a, b) => rank(a.sha1) - rank(b.sha1)) };
}

export async function disableMods(instanceId: string, wanted: Target[]): Promise<void> {
  const targets = claim(instanceId, wanted);
  if (!targets.length) return;
  try {
    const { go, dependents } = await withDependents(instanceId, targets, false);
    if (!go) return;
    // Dependents first, so no enabled mod is left without what it needs on the way.
    const list = [...dependents, ...targets];
    const result = await switchAll(instanceId, list, false, false);
    if (result.failed.length) reportSwitch(false, list.length, result);
    else successToast(false, list);
  } finally {
    release(instanceId, targets);
    invalidate(instanceId);
  }
}

// ---------------------------------------------------------------------------------------------
// Removal and undo.

const SHOWN_NAMES = 5;

function nameLines(list: string[]): string[] {
  if (list.length <= 1) return [];
  const shown = list.slice(0, SHOWN_NAMES).join(", ");
  return [list.length > SHOWN_NAMES ? `${shown} ${translate("mods.ops.undo.more", { count: list.length - SHOWN_NAMES })}` : shown];
}

export async function removeMods(instanceId: string, wanted: Target[], opts: { bulk?: boolean } = {}): Promise<void> {
  let targets = claim(instanceId, wanted);
  if (!targets.length) return;
  const claimedHere = [...targets];
  try {
    const { go, dependents } = await withDependents(instanceId, targets, true);
    if (!go) return;
    if (opts.bulk || targets.length > 1) {
      const orphans = await commands.modsFindOrphans(instanceId, targets.map((x) => x.sha1));
      if (orphans.status === "ok" && orphans.data.length) {
        const { answer, picked } = await ask({
          mode: "orphans",
          title: translate("mods.ops.orphans.title"),
          lines: [translate("mods.ops.orphans.removing", { count: targets.length })],
          removing: targets.map((x) => x.name),
          orphans: orphans.data,
          primary: (n) => translate("mods.orphan.confirmBtn", { count: targets.length + n }),
          danger: true,
        });
        if (answer !== "primary") return;
        const extra = claim(instanceId, orphans.data.filter((o) => picked.includes(o.sha1)));
        claimedHere.push(...extra);
        targets = [...targets, ...extra];
      }
    }
    const r =
      targets.length === 1
        ? await commands.modsUninstall(instanceId, targets[0].sha1)
        : await commands.modsUninstallMany(instanceId, targets.map((x) => x.sha1));
    if (r.status === "error") {
      const title = targets.length === 1 ? translate("mods.ops.failed.removeOne", { name: targets[0].name }) : translate("mods.ops.failed.removeMany", { count: targets.length });
      toasts.warning(title, [describeFailure(r.error), ...busyLine(r.error)]);
      return;
    }
    const off = await switchAll(instanceId, dependents, false, false);
    const disabled = dependents.filter((d) => !off.failed.some((f) => f.target === d));
    undoToast(instanceId, r.data, disabled, off.failed.map((f) => f.target));
  } finally {
    release(instanceId, claimedHere);
    invalidate(instanceId);
  }
}

function undoToast(instanceId: string, receipt: UninstallReceipt, disabled: Target[], notDisabled: Target[]) {
  const items = receipt.items;
  const title = items.length === 1 ? translate("mods.ops.undo.removedOne", { name: items[0].name }) : translate("mods.ops.undo.removedMany", { count: items.length });
  const lines: ToastLine[] = nameLines(items.map((i) => i.name));
  if (disabled.length) lines.push(translate("mods.ops.undo.alsoDisabled", { names: names(disabled) }));
  for (const x of notDisabled) lines.push(translate("mods.ops.failed.disable", { name: x.name }));
  toasts.actionToast(notDisabled.length ? "warning" : "success", title, { label: translate("mods.ops.undo.action"), run: () => void undo(instanceId, receipt, disabled) }, lines, { ttlMs: 10_000 });
}

export async function undo(instanceId: string, receipt: UninstallReceipt, disabled: Target[]): Promise<void> {
  const what = receipt.items.length === 1 ? receipt.items[0].name : translate("mods.ops.restore.modsCount", { count: receipt.items.length });
  const r = await commands.modsRestoreUninstalled(instanceId, receipt.token);
  if (r.status === "error") {
    if (r.error.kind === "instance_busy") {
      toasts.actionToast("warning", translate("mods.ops.restore.busy", { what }), { label: translate("mods.ops.undo.action"), run: () => void undo(instanceId, receipt, disabled) }, profileLine(instanceId));
    } else toasts.warning(translate("mods.ops.restore.failed"), [describeFailure(r.error), ...profileLine(instanceId)]);
    invalidate(instanceId);
    return;
  }
  const report = r.data;
  if (report.expired) {
    toasts.warning(translate("mods.ops.restore.expired"), profileLine(instanceId));
    return;
  }
  const lines: ToastLine[] = report.skipped.map((s) =>
    translate(s.reason === "name_taken" ? "mods.ops.restore.nameTaken" : s.reason === "missing" ? "mods.ops.restore.missing" : "mods.ops.restore.alreadyInstalled", { name: s.name }),
  );
  let stillDisabled: Target[] = [];
  if (!report.skipped.length && disabled.length) {
    const back = await switchAll(instanceId, disabled, true, false);
    stillDisabled = back.failed.map((f) => f.target);
    const on = disabled.filter((d) => !stillDisabled.includes(d));
    if (on.length) lines.push(translate("mods.ops.restore.reenabled", { count: on.length, names: names(on) }));
    for (const x of stillDisabled) lines.push(translate("mods.ops.restore.reenableFailed", { name: x.name }));
  }
  lines.push(...profileLine(instanceId));
  const restored = report.restored;
  invalidate(instanceId);
  if (stillDisabled.length) {
    toasts.warning(translate("mods.ops.restore.incomplete"), [...lines, translate("mods.ops.restore.stillDisabled", { names: names(stillDisabled) })]);
    return;
  }
  const title = !restored.length
    ? translate("mods.ops.restore.failed")
    : restored.length === 1
      ? translate("mods.ops.restore.doneOne", { name: restored[0] })
      : translate("mods.ops.restore.done", { count: restored.length });
  if (restored.length && !report.skipped.length) toasts.success(title, lines);
  else toasts.warning(title, lines);
}

// ---------------------------------------------------------------------------------------------
// Fixes.

export type InstallMissingResult =
  | { ok: true; name: string; installed: string[] }
  | { ok: false; reason?: string; kind?: string; offline?: boolean; search: string };

/** Installs a missing required mod; the caller words the outcome. */
export async function installMissing(instanceId: string, v: DepViolation): Promise<InstallMissingResult> {
  const r = await commands.modsInstallMissingRequired(instanceId, v.dependent_sha1, v.dep_id).catch((e) => ({ status: "error" as const, error: e as CommandError }));
  if (r.status === "error") return { ok: false, reason: describeFailure(r.error), kind: r.error?.kind, offline: unreachable(r.error), search: searchFallback(v, undefined) };
  if (r.data.kind === "installed") return { ok: true, name: r.data.name, installed: r.data.summary.installed_dependencies };
  const search = searchFallback(v, r.data);
  // "Not found" also comes back when no catalogue could be asked; one search tells the two apart.
  const probe = await commands.modsSearch({ source: "modrinth", kind: "mod", query: search, mc_version: null, loader: null, sort: "relevance", page_size: 1, offset: 0 })
    .catch((e) => ({ status: "error" as const, error: e as CommandError }));
  if (probe.status === "error" && unreachable(probe.error)) return { ok: false, reason: describeFailure(probe.error), kind: probe.error.kind, offline: true, search };
  return { ok: false, search };
}

/** A plan for a range violation; a transport failure reads as a failed search, not a crash. */
export async function planFix(instanceId: string, v: DepViolation): Promise<CommandResult<VersionFixPlan, unknown>> {
  return modsPlanVersionFix(instanceId, v.dependent_sha1, v.dep_id).catch((e) => ({ status: "error" as const, error: e }));
}

/** Applies one side of a plan for Fix all, without questions: the dependent's update or the provider's change. */
export async function applyPlan(instanceId: string, v: DepViolation, plan: VersionFixPlan, side: "dependent" | "provider"): Promise<string | undefined> {
  const choice = side === "dependent" ? plan.update_dependent : plan.change_provider;
  const old = side === "dependent" ? v.dependent_sha1 : v.provider_sha1;
  if (!choice || !old) return translate("mods.preflight.noCompatible");
  const r = await modsUpdateOne(instanceId, old, choice.version, false).catch((e) => ({ status: "error" as const, error: e }));
  return r.status === "error" ? describeFailure(r.error) : undefined;
}

export interface FixAllResult {
  fixed: number;
  total: number;
  reasons: string[];
  after?: PreflightReport;
  checkFailed?: string;
}

/** A tree child's "Fix the version conflict": the plan Fix all would make for it, applied. */
export async function fixConflict(instanceId: string, v: DepViolation, name: string): Promise<void> {
  const found = await planFix(instanceId, v);
  if (found.status === "error") {
    toasts.warning(translate("mods.preflight.planFailed", { reason: describeFailure(found.error) }));
    return;
  }
  const side = found.data.update_dependent ? "dependent" : found.data.change_provider ? "provider" : undefined;
  const failure = side ? await applyPlan(instanceId, v, found.data, side) : translate("deps.tree.noCompatibleOf", { name });
  invalidate(instanceId);
  if (failure) toasts.warning(translate("mods.deps.fixConflictFailed", { name }), [failure, ...profileLine(instanceId)]);
  else toasts.success(translate("mods.deps.fixConflictDone", { name }), profileLine(instanceId));
}

/** Every automatic fix of a gating report, one after another, then a fresh report. */
export async function fixAll(instanceId: string, report: PreflightReport): Promise<FixAllResult> {
  const plan = planFixAll(report);
  const reasons = new Set<string>();
  const changed = new Set<string>();
  for (const p of plan.enable) {
    const r = await commands.modsEnable(instanceId, p.sha1);
    if (r.status === "error") reasons.add(`${translate("mods.ops.failed.enable", { name: p.name })}: ${describeFailure(r.error)}`);
    else changed.add(p.sha1.toLowerCase());
  }
  for (const v of plan.install) {
    const r = await installMissing(instanceId, v);
    if (!r.ok) reasons.add(r.reason ?? translate("mods.preflight.notFound", { dep: depName(v) }));
  }
  for (const v of plan.plan) {
    const dep = v.dependent_sha1.toLowerCase();
    const prov = v.provider_sha1?.toLowerCase();
    if (changed.has(dep) || (prov && changed.has(prov))) continue;
    const found = await planFix(instanceId, v);
    if (found.status === "error") {
      reasons.add(translate("mods.preflight.planFailed", { reason: describeFailure(found.error) }));
      continue;
    }
    const side = found.data.update_dependent ? "dependent" : "provider";
    const failure = await applyPlan(instanceId, v, found.data, side);
    if (failure) reasons.add(failure);
    else changed.add(side === "dependent" ? dep : (prov ?? dep));
  }
  const fresh = await reports.load(instanceId);
  invalidate(instanceId);
  const total = plan.attempted.length;
  if (!fresh.value) return { fixed: 0, total, reasons: [...reasons], checkFailed: fresh.error ?? "" };
  return { fixed: fixedCount(plan.attempted, fresh.value), total, reasons: [...reasons], after: fresh.value };
}

/** The result toast of Fix all from the panel. */
export function fixAllToast(instanceId: string, r: FixAllResult) {
  const lines = [...r.reasons, ...profileLine(instanceId)];
  if (r.checkFailed !== undefined) {
    toasts.warning(translate("mods.preflight.checkFailed"), [r.checkFailed, ...lines].filter(Boolean));
    return;
  }
  const title = translate("mods.preflight.gateFixed", { fixed: r.fixed, total: r.total });
  if (r.fixed === r.total) toasts.success(title, lines);
  else toasts.warning(title, lines);
}

// ---------------------------------------------------------------------------------------------
// Builds installed by hand: a report row's chosen version and a tree's missing child.

const installDeps: InstallDeps = {
  versions: (source, projectId, mc, loader) => commands.modsVersions(source, projectId, mc, loader),
  install: (instanceId, version, allow) => commands.modsInstallWithDeps(instanceId, versionRef(version), [], allow),
  update: (instanceId, oldSha1, version, allow) => modsUpdateOne(instanceId, oldSha1, version, allow),
  run: (req) => runTracked(req).catch((e) => ({ status: "error" as const, error: e })),
  askOffPlatform: (name, version, instance) =>
    new Promise((answer) => installQuestion.set({ kind: "offPlatform", name, version, instance, answer: (yes) => (installQuestion.set(undefined), answer(yes)) })),
};

/** Installs the picked build of a row's dependency and tells the outcome. */
export async function installPickedVersion(instance: InstanceFacts, v: DepViolation, version: ModVersion): Promise<void> {
  const r = await installPick(installDeps, instance, v, version);
  if (r.status === "ok") toasts.success(translate("mods.preflight.installedVersion", { dep: depName(v), version: version.version_number }), installedLines(r));
  else if (r.status === "error") toasts.warning(translate("deps.preflight.installFailedPlain"), [describeFailure(r.error), ...profileLine(instance.id)]);
  invalidate(instance.id);
}

/** A row's chosen side of its plan through the install runner; answers the failure, if any. */
export async function installPlannedFix(instance: InstanceFacts, v: DepViolation, plan: VersionFixPlan, side: "dependent" | "provider"): Promise<string | undefined> {
  const r = await installPlanned(installDeps, instance, v, plan, side);
  if (r.status === "none") return translate("mods.preflight.noCompatible");
  return r.status === "error" ? describeFailure(r.error) : undefined;
}

/** Installs or adds a missing child of a row's tree: its newest build for the instance. */
export async function installTreeChild(instance: InstanceFacts, node: Pick<DepTreeNode, "source" | "project_id" | "name">): Promise<void> {
  const r = await installChild(installDeps, instance, node);
  if (r.status === "ok") toasts.success(translate("deps.preflight.installed", { name: r.summary.primary_name || node.name }), installedLines(r));
  else if (r.status === "none") toasts.warning(translate("deps.tree.noCompatibleOf", { name: node.name }));
  else if (r.status === "error") toasts.warning(translate("mods.installed.installDepFailed", { name: node.name }), [describeFailure(r.error), ...profileLine(instance.id)]);
  invalidate(instance.id);
}

function installedLines(r: InstallOutcome): string[] {
  const added = r.status === "ok" ? r.summary.installed_dependencies : [];
  return added.length ? [translate("deps.preflight.installedDeps", { names: added.join(", ") })] : [];
}

// ---------------------------------------------------------------------------------------------
// The launch gate.

export interface Gate {
  instanceId: string;
  report: PreflightReport;
  busy: boolean;
  message?: string;
  reasons: string[];
  proceed: () => void;
  abort: () => void;
}

export const gate = writable<Gate | undefined>(undefined);

export async function checkBeforeLaunch(instanceId: string, proceed: () => void, abort: () => void) {
  const read = await reports.load(instanceId);
  depCheckFailed.update((all) => ({ ...all, [instanceId]: !read.value }));
  if (!read.value) return "unknown" as const;
  if (!gates(read.value)) return "launch" as const;
  gate.set({ instanceId, report: read.value, busy: false, reasons: [], proceed, abort });
  return "gate" as const;
}

export function gateCancel() {
  const g = get(gate);
  gate.set(undefined);
  g?.abort();
}

export function gateLaunchAnyway() {
  const g = get(gate);
  gate.set(undefined);
  g?.proceed();
}

export async function gateFixAndLaunch() {
  const g = get(gate);
  if (!g || g.busy) return;
  const startedOn = get(activeInstanceId);
  gate.set({ ...g, busy: true, message: undefined, reasons: [] });
  try {
    const r = await fixAll(g.instanceId, g.report);
    if (get(gate) === undefined) return;
    if (startedOn !== undefined && get(activeInstanceId) !== startedOn) {
      gate.set(undefined);
      g.abort();
      return;
    }
    if (r.after && !gates(r.after)) {
      gate.set(undefined);
      g.proceed();
      return;
    }
    gate.set({
      ...g,
      report: r.after ?? g.report,
      busy: false,
      message: r.checkFailed !== undefined ? translate("mods.preflight.checkFailed") : translate("mods.preflight.gateFixed", { fixed: r.fixed, total: r.total }),
      reasons: r.reasons,
    });
  } catch {
    gate.set({ ...g, busy: false, message: translate("mods.preflight.gateFixFailed"), reasons: [] });
  }
}

setModCheckGate(checkBeforeLaunch);
