// The window's one update state and the install every screen starts: the Updates section, the
// start notice and the automatic countdown.
import { get, writable } from "svelte/store";
import type { Phase, RestartBlock, UpdateInfo } from "../bindings";
import type { CommandResult } from "../ipc";
import type { ToastAction, ToastKind, ToastLine } from "../widgets/toasts";

/** Whether `latest` is a newer release than `current`: both three decimal numbers, compared as numbers. */
export function isNewer(latest: string, current: string): boolean {
  const parse = (v: string) => (/^\d+\.\d+\.\d+$/.test(v) ? v.split(".").map(BigInt) : undefined);
  const a = parse(latest);
  const b = parse(current);
  if (!a || !b) return false;
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

/** A command's answer, with a thrown call as its error. */
export async function settle<T>(call: () => Promise<CommandResult<T>>): Promise<CommandResult<T>> {
  try {
    return await call();
  } catch (e) {
    return { status: "error", error: e as never };
  }
}

export type Block = "none" | "running" | "busy" | "unknown";

/** What blocks an update: a queued or running operation, else the back end's answer. */
export async function updateBlock(operationsBusy: () => boolean, ask: () => Promise<RestartBlock>): Promise<Block> {
  if (operationsBusy()) return "busy";
  try {
    const r = await ask();
    return r === "none" || r === "running" || r === "busy" ? r : "unknown";
  } catch {
    return "unknown";
  }
}

export interface UpdateState {
  known?: UpdateInfo;
  installing: boolean;
  phase?: Phase;
}
export function createUpdateState() {
  const store = writable<UpdateState>({ installing: false });
  return { ...store, get: () => get(store), patch: (p: Partial<UpdateState>) => store.update((s) => ({ ...s, ...p })) };
}
export type UpdateStore = ReturnType<typeof createUpdateState>;

export interface Notices {
  info(title: string, lines?: ToastLine[]): number;
  warning(title: string, lines?: ToastLine[]): number;
  progressToast(title: string, lines?: ToastLine[]): number;
  setProgress(id: number, value: number | null): void;
  update(id: number, fields: { title?: string }): void;
  actionToast(kind: ToastKind, title: string, action: ToastAction, lines?: ToastLine[], opts?: { secondary?: ToastAction; ttlMs?: number }): number;
  dismiss(id: number): void;
}

export interface InstallDeps {
  state: UpdateStore;
  block(): Promise<Block>;
  install(): Promise<CommandResult<null>>;
  onProgress(cb: (p: { url: string; bytes_done: number; bytes_total: number | null }) => void): Promise<() => void>;
  onPhase(cb: (phase: Phase) => void): Promise<() => void>;
  openLink(url: string): void;
  notices: Notices;
  tr(key: string, values?: Record<string, unknown>): string;
  /** The words of a failure, for the notice's line. */
  word(failure: unknown): string;
}

export type InstallOutcome = "none" | "opened" | "blocked" | "current" | "failed";

const PHASE_KEYS: Record<Phase, string> = { downloading: "page.update.phase.downloading", verifying: "page.update.phase.verifying", launching: "page.update.phase.launching" };
export const phaseKey = (phase: Phase) => PHASE_KEYS[phase];

/** The block's notice: the error text of a refused update. */
export function showBlock(deps: Pick<InstallDeps, "notices" | "tr">, block: string) {
  deps.notices.warning(deps.tr(`errors.updateBlocked.${block === "running" || block === "busy" ? block : "unknown"}`));
}

/** Installs the known update; the normal end of a success is this process exiting. */
export async function runInstall(deps: InstallDeps): Promise<InstallOutcome> {
  const { state, notices, tr } = deps;
  const known = state.get().known;
  if (state.get().installing || !known) return "none";
  if (!known.installer) {
    if (known.release_url) deps.openLink(known.release_url);
    return "opened";
  }
  state.patch({ installing: true, phase: undefined });
  const block = await deps.block();
  if (block !== "none") {
    state.patch({ installing: false });
    showBlock(deps, block);
    return "blocked";
  }
  const toast = notices.progressToast(tr("page.update.downloading"));
  const url = known.installer.url;
  const stops = await Promise.all([
    deps.onProgress((p) => {
      const phase = state.get().phase;
      if (p.url !== url || (phase !== undefined && phase !== "downloading")) return;
      notices.setProgress(toast, p.bytes_total && p.bytes_total > 0 ? Math.min(1, p.bytes_done / p.bytes_total) : null);
    }),
    deps.onPhase((phase) => {
      state.patch({ phase });
      notices.update(toast, { title: tr(phaseKey(phase)) });
      if (phase !== "downloading") notices.setProgress(toast, null);
    }),
  ]).catch(() => [] as (() => void)[]);
  try {
    const r = await settle(deps.install);
    if (r.status === "ok") {
      state.patch({ installing: false, phase: undefined, known: undefined });
      notices.info(tr("page.update.alreadyCurrent"));
      return "current";
    }
    state.patch({ installing: false, phase: undefined });
    const error = r.error as { kind?: string; block?: string } | undefined;
    if (error?.kind === "update_blocked") {
      showBlock(deps, String(error.block ?? "unknown"));
      return "blocked";
    }
    const title = tr(error?.kind === "update_verification_failed" ? "page.update.verifyFailed" : "page.update.installFailed");
    const open = { label: tr("settings.general.updates.openReleasePage"), run: () => deps.openLink(known.release_url) };
    // The title already names the failure; the line is the back end's reason.
    const details = (r.error as { details?: unknown } | undefined)?.details;
    notices.actionToast("warning", title, open, [typeof details === "string" && details ? details : deps.word(r.error)]);
    return "failed";
  } finally {
    for (const stop of stops) stop();
    notices.dismiss(toast);
  }
}
