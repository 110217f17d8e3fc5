// Everything between a press on Play (or Install) and a running game: the checks that decide
// whether a launch may begin, the warnings about memory and accounts, the launch itself, and
// the error each instance then shows with its Java rescue.
import { get, writable, type Writable } from "svelte/store";
import {
  commands,
  events,
  type Error as CommandError,
  type InstallProgress,
  type Kind,
  type LaunchOptions,
  type PreLaunchCheck,
  type QuickPlay,
  type Result,
  type TaskDetail,
} from "../bindings";
import { activeAccount, dataRootFellBack, instances } from "../app/state";
import { refreshInstances } from "../app/root";
import { describeError, translate } from "../i18n";
import { operations, operationId } from "../ops/store";
import { subscription } from "../ipc";

export type Tr = (key: string, values?: Record<string, unknown>) => string;

/** The lines of the "Launch another instance?" question; none when nothing stands out. */
export function warningLines(check: PreLaunchCheck, t: Tr): string[] {
  const lines: string[] = [];
  const ram = check.resource_warning;
  if (ram) lines.push(t("launch.warning.ram", { reserved: ram.reserved_mb / 1024, total: ram.total_mb / 1024 }));
  const clash = check.account_conflict;
  if (clash) {
    const key = clash.account_kind === "microsoft" ? "launch.warning.accountMicrosoft" : "launch.warning.accountOffline";
    lines.push(t(key, { account: clash.account_name }));
  }
  return lines;
}

/** The error an instance shows until it is dismissed, resolved or the next attempt starts. */
export interface LaunchProblem {
  message: string;
  error?: CommandError;
}

/** Errors for which the Java rescue panel offers a way out. */
export const isJavaProblem = (e: CommandError | undefined) =>
  e?.kind === "jre_unavailable" || e?.kind === "managed_java_missing";

/** What the mod screens' pre-launch check answers. */
export type GateAnswer = "launch" | "gate" | "unknown";

/** The repair a sync failure offers: only for a damaged file. */
export type SyncRepair = "replace_shared" | "replace_own" | "reset_records";
export function syncRepairFor(file: string | null, reason: string): SyncRepair | undefined {
  if (reason !== "damaged") return undefined;
  return file === "shared" ? "replace_shared" : file === "game" ? "replace_own" : file === "records" ? "reset_records" : undefined;
}

/** How the user got out of a refused sync: the repair, launching without sync, or stopping the kind. */
export type SyncAnswer = "repair" | "skip" | "stop" | "cancel";

/** The open question of a launch; only one at a time. */
export type LaunchPrompt =
  | { kind: "warnings"; instanceId: string; lines: string[]; answer: (go: boolean) => void }
  | { kind: "gameClosed"; instanceId: string; answer: (go: boolean) => void }
  | {
      kind: "syncFailed";
      instanceId: string;
      error: CommandError;
      syncKind: Kind | null;
      repair: SyncRepair | undefined;
      answer: (choice: SyncAnswer) => void;
    };

export interface FlowDeps {
  instance(id: string): { id: string; name: string; mc_version: string; ready: boolean } | undefined;
  hasAccount(): boolean;
  recovery(): boolean;
  /** No active account: the first-run tour's sign-in step takes over. */
  accountMissing(): void;
  /** The mod check gate: "gate" means its dialog runs `proceed` or `abort` later. */
  modCheck(id: string, proceed: () => void, abort: () => void): Promise<GateAnswer>;
  preLaunchCheck(id: string): Promise<Result<PreLaunchCheck, CommandError>>;
  launch(id: string, quickPlay: QuickPlay | null, options: LaunchOptions | null): Promise<Result<number, CommandError>>;
  stopSync(id: string, kind: Kind | null): Promise<Result<null, CommandError>>;
  repairSync(id: string, kind: Kind, repair: SyncRepair, gameClosedConfirmed: boolean): Promise<Result<unknown, CommandError>>;
  install(id: string): Promise<Result<TaskDetail[], CommandError>>;
  /** Follows the game install's progress until the returned function is called. */
  installProgress(listener: (p: InstallProgress) => void): () => void;
  reload(): Promise<void>;
  describe(e: CommandError): string;
  t: Tr;
}

/** Sets or (with undefined) removes one instance's entry. */
function setIn<T>(store: Writable<Record<string, T>>, id: string, value: T | undefined) {
  store.update((all) => {
    const next = { ...all };
    if (value === undefined) delete next[id];
    else next[id] = value;
    return next;
  });
}

export function createLaunchFlow(deps: FlowDeps) {
  const prompt = writable<LaunchPrompt | undefined>(undefined);
  const problems = writable<Record<string, LaunchProblem>>({});
  const busy = writable<Record<string, "launching" | "installing">>({});
  /** Instances whose mod check could not run before their last launch. */
  const modCheckUnknown = writable<Record<string, boolean>>({});


  // A question raised while another is open is answered with `cancelled` at once.
  function open<A>(cancelled: A, make: (answer: (a: A) => void) => LaunchPrompt): Promise<A> {
    if (get(prompt)) return Promise.resolve(cancelled);
    return new Promise((resolve) =>
      prompt.set(
        make((a) => {
          prompt.set(undefined);
          resolve(a);
        }),
      ),
    );
  }

  const ask = (instanceId: string, lines: string[]) =>
    open(false, (answer) => ({ kind: "warnings", instanceId, lines, answer }));

  // Launches, answering the back end's settings-sync questions and retrying with the choice.
  async function launchNow(id: string, quickPlay: QuickPlay | null) {
    setIn(problems, id, undefined);
    setIn(busy, id, "launching");
    const fail = (error: CommandError) => setIn(problems, id, { message: deps.describe(error), error });
    let options: LaunchOptions | null = null;
    const handled = new Set<string>();
    try {
      for (;;) {
        const r = await deps.launch(id, quickPlay, options);
        if (r.status === "ok") return;
        const e = r.error;
        if (e.kind === "settings_sync_ask_game_closed" && !options?.game_closed_confirmed) {
          if (!(await open(false, (answer) => ({ kind: "gameClosed", instanceId: id, answer })))) return;
          options = { ...(options ?? {}), game_closed_confirmed: true };
          continue;
        }
        if (e.kind === "settings_sync_failed" && !handled.has(e.sync_kind ?? "")) {
          const syncKind = e.sync_kind;
          // A repair works on one kind; without one the only ways out are to skip or turn sync off.
          const repair = syncKind ? syncRepairFor(e.file, e.reason) : undefined;
          const choice = await open<SyncAnswer>("cancel", (answer) => ({ kind: "syncFailed", instanceId: id, error: e, syncKind, repair, answer }));
          if (choice === "cancel") return;
          if (choice === "skip") {
            options = { ...(options ?? {}), skip_settings_sync: true };
            continue;
          }
          const done = choice === "repair" && repair && syncKind
            ? await deps.repairSync(id, syncKind, repair, !!options?.game_closed_confirmed)
            : await deps.stopSync(id, syncKind);
          if (done.status === "error") return fail(done.error);
          handled.add(syncKind ?? "");
          continue;
        }
        return fail(e);
      }
    } finally {
      setIn(busy, id, undefined);
    }
  }

  async function afterGate(id: string, quickPlay: QuickPlay | null) {
    const check = await deps.preLaunchCheck(id).catch((e) => ({ status: "error" as const, error: e }));
    let lines: string[] = [];
    if (check.status === "ok") lines = warningLines(check.data, deps.t);
    else console.warn("pre_launch_check failed; launching without its warnings", check.error);
    if (lines.length && !(await ask(id, lines))) return;
    await launchNow(id, quickPlay);
  }

  /** Play the instance, or go straight into a world or onto a server with `quickPlay`. */
  async function play(instanceId: string, quickPlay?: QuickPlay | null): Promise<void> {
    const instance = deps.instance(instanceId);
    if (!instance) return;
    if (!deps.hasAccount()) return deps.accountMissing();
    if (!instance.mc_version || !instance.ready || deps.recovery()) return;
    if (get(busy)[instanceId]) return;
    const target = quickPlay ?? null;
    let resume: Promise<void> | undefined;
    const answer = await deps.modCheck(
      instanceId,
      () => void (resume = afterGate(instanceId, target)),
      () => undefined,
    );
    if (answer === "gate") return resume;
    setIn(modCheckUnknown, instanceId, answer === "unknown" ? true : undefined);
    await afterGate(instanceId, target);
  }

  /**
   * Installs the instance's version as an operation that shows the install's progress; its
   * failure becomes the instance's error. True when the game files are in place.
   */
  async function install(instanceId: string): Promise<boolean> {
    const instance = deps.instance(instanceId);
    if (!instance?.mc_version || deps.recovery() || get(busy)[instanceId]) return false;
    setIn(busy, instanceId, "installing");
    setIn(problems, instanceId, undefined);
    const op = operationId("game-install");
    const stop = deps.installProgress((p) =>
      operations.update(op, { phase: p.phase, progress: p.files_total > 0 ? { current: p.files_done, total: p.files_total, unit: "files" } : null }));
    try {
      await operations.register(op, "game-install", { instanceId }, instance.name, "concurrent");
      const r = await deps.install(instanceId);
      if (r.status === "error") {
        operations.finish(op, "failed", null, r.error);
        const message = `${deps.t("page.overview.installFailed", { name: instance.name })} ${deps.describe(r.error)}`;
        setIn(problems, instanceId, { message, error: r.error });
        return false;
      }
      operations.finish(op, "ok", r.data);
      return true;
    } catch {
      operations.finish(op, "cancelled");
      return false;
    } finally {
      stop();
      setIn(busy, instanceId, undefined);
      await deps.reload();
    }
  }

  const dismiss = (instanceId: string) => setIn(problems, instanceId, undefined);
  /** Puts a message of the page's own (no command failed) into the instance's banner. */
  const report = (instanceId: string, message: string) => setIn(problems, instanceId, { message });

  /** Another instance became active: the banners and unknown-check marks of before go. */
  function activeChanged() {
    problems.set({});
    modCheckUnknown.set({});
  }

  return { prompt, problems, busy, modCheckUnknown, play, install, dismiss, report, activeChanged };
}

/** The mod screens put their pre-launch check here; until then every launch goes ahead. */
let modCheckGate: FlowDeps["modCheck"] = async () => "launch";
export function setModCheckGate(gate: FlowDeps["modCheck"]) {
  modCheckGate = gate;
}
/** Who takes over when there is no account: the first-run tour's sign-in step. */
let onAccountMissing: () => void = () => undefined;
export function setAccountMissingHandler(handler: () => void) {
  onAccountMissing = handler;
}

export const launchFlow = createLaunchFlow({
  instance: (id) => get(instances).find((i) => i.id === id),
  hasAccount: () => !!get(activeAccount),
  recovery: () => get(dataRootFellBack),
  accountMissing: () => onAccountMissing(),
  modCheck: (id, proceed, abort) => modCheckGate(id, proceed, abort),
  preLaunchCheck: (id) => commands.preLaunchCheck(id),
  launch: (id, quickPlay, options) => commands.launchInstance(id, quickPlay, options),
  stopSync: (id, kind) => commands.settingsSyncStop(id, kind),
  repairSync: (id, kind, repair, confirmed) => commands.settingsSyncRepair(id, kind, repair, confirmed),
  install: (id) => commands.installInstance(id),
  installProgress: (listener) => subscription(events.installProgress.listen(({ payload }) => listener(payload)), "install"),
  reload: () => refreshInstances(),
  describe: (e) => describeError(e),
  t: (key, values) => translate(key, values as never),
});

export const play = launchFlow.play;
export const install = launchFlow.install;
export const launchPrompt = launchFlow.prompt;
export const launchProblems = launchFlow.problems;
export const launchBusy = launchFlow.busy;
