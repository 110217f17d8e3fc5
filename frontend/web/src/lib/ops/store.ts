// Long operations started from the front end: serial ones run one at a time, the rest at once.
import { writable, type Readable } from "svelte/store";

export type OpKind =
  | "game-install" | "mod-install" | "mod-update" | "pack-import" | "pack-update" | "rorodozu-import"
  | "clone" | "verify" | "repair" | "world-migrate" | "transfer" | "server-upload" | "app-update" | "data-migration";
export type Lane = "serial" | "concurrent" | "modal";
export type OpState = "queued" | "running" | "ok" | "failed" | "cancelled" | "partial";
export interface Progress {
  current: number;
  total: number;
  unit: "files" | "bytes";
}
export interface Rate {
  bytesPerSec: number | null;
  etaSeconds: number | null;
}
export interface Scope {
  instanceId?: string;
  serverId?: string;
}
export interface Operation {
  id: string;
  kind: OpKind;
  scope: Scope;
  title: string;
  phase: string | null;
  progress: Progress | null;
  rate: Rate | null;
  state: OpState;
  lane: Lane;
  caps: { cancellable: boolean; reorderable: boolean };
  details: unknown[] | null;
  /** What stopped a failed operation, worded where it is shown. */
  error?: unknown;
  startedAt: number;
  finishedAt: number | null;
}

export class Cancelled extends Error {
  constructor() {
    super("cancelled");
  }
}

export const HISTORY_WITH_DETAILS = 10;
const KIND_KEYS: Record<OpKind, string> = {
  "game-install": "gameInstall", "mod-install": "modInstall", "mod-update": "modUpdate", "pack-import": "packImport",
  "pack-update": "packUpdate", "rorodozu-import": "rorodozuImport", clone: "clone", verify: "verify", repair: "repair",
  "world-migrate": "worldMigrate", transfer: "transfer", "server-upload": "serverUpload", "app-update": "appUpdate",
  "data-migration": "dataMigration",
};
export const kindLabelKey = (k: OpKind) => `tasks.kind.${KIND_KEYS[k]}`;
/** A new operation's id: its kind, a hyphen and a random UUID. */
export const operationId = (k: OpKind) => `${k}-${crypto.randomUUID()}`;

// A file being installed shows as the progress bar only.
const PACK_IMPORT_PHASES: Record<string, string> = {
  inspecting: "phaseInspecting", creating_instance: "phaseCreatingInstance", extracting_overrides: "phaseExtractingOverrides",
  backing_up_world: "phaseBackingUpWorlds", applying_changes: "phaseApplyingChanges", enriching: "phaseEnriching", done: "phaseDone",
};

/** The catalogue key of a phase, or none when the kind shows no phase text. */
export function phaseKey(kind: OpKind, phase: string | null): string | undefined {
  if (!phase) return undefined;
  const game = ["manifest", "forge_install", "jre", "libraries", "assets", "client", "complete"];
  const mod = ["downloading", "verifying", "copying"];
  const world = ["moving", "copying", "linking", "backups", "finalising"];
  const clone = ["mods", "config", "saves", "resource_packs", "shaderpacks", "options_txt", "mod_data"];
  if (kind === "game-install" && game.includes(phase)) return `install.phase.${phase}`;
  if ((kind === "mod-install" || kind === "mod-update") && mod.includes(phase)) return `install.modPhase.${phase}`;
  if (kind === "world-migrate" && world.includes(phase)) return `tasks.phase.worldMigrate.${phase}`;
  if (kind === "clone" && clone.includes(phase)) return phase === "mod_data" ? "instance.clone.copyingModData" : "instance.clone.copying";
  if (kind === "rorodozu-import" && ["creating_instance", "copying", "recovering_identities", "done"].includes(phase)) return `instances.import.phase.${phase}`;
  if (kind === "transfer" && (phase === "copying" || phase === "placing")) return `instance.transfer.${phase}`;
  if ((kind === "pack-import" || kind === "pack-update") && Object.hasOwn(PACK_IMPORT_PHASES, phase)) return `modpacks.import.progress.${PACK_IMPORT_PHASES[phase]}`;
  return undefined;
}

/**
 * The values a phase text may name: the operation's files so far and in all, a clone's category,
 * and a pack import's name.
 */
export function phaseValues(op: Pick<Operation, "kind" | "phase" | "progress"> & Partial<Pick<Operation, "title">>, tr: (key: string) => string) {
  const files = { current: op.progress?.current ?? 0, total: op.progress?.total ?? 0 };
  if (op.kind === "pack-import") return { ...files, name: op.title ?? "" };
  return op.kind === "clone" && op.phase ? { ...files, category: tr(`instance.clone.category.${op.phase}`) } : files;
}

export function percent(p: Progress | null): number {
  if (!p || p.total <= 0) return 0;
  return Math.min(100, Math.round((p.current / p.total) * 100));
}

export function clock(seconds: number | null): string {
  if (seconds == null || !Number.isFinite(seconds)) return "--:--";
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** Speed from byte samples: at most one sample a second, an exponential average of the rates. */
export class SpeedMeter {
  private samples: { bytes: number; at: number }[] = [];
  speed = 0;
  sample(bytes: number, at: number) {
    const last = this.samples.at(-1);
    if (last && (at - last.at < 1000 || bytes === last.bytes)) return;
    this.samples.push({ bytes, at });
    if (this.samples.length > 30) this.samples.shift();
    this.speed = 0;
    let first = true;
    for (let i = 1; i < this.samples.length; i++) {
      const dt = this.samples[i].at - this.samples[i - 1].at;
      if (dt <= 0) continue;
      const rate = Math.max(0, ((this.samples[i].bytes - this.samples[i - 1].bytes) * 1000) / dt);
      this.speed = first ? rate : 0.3 * rate + 0.7 * this.speed;
      first = false;
    }
  }
  eta(done: number, total: number): number | null {
    return this.speed > 0 ? (total - done) / this.speed : null;
  }
}

const active = (o: Operation) => o.state === "queued" || o.state === "running";

export function createOperationsStore(now: () => number = () => Date.now()) {
  const list = writable<Operation[]>([]);
  let ops: Operation[] = [];
  const waits = new Map<string, { resolve: () => void; reject: (e: unknown) => void }>();
  let finishedOrder: string[] = [];

  // Fresh objects every time: a view that keeps an operation (the lead one in the title bar) sees
  // its progress change only when the operation is a new value.
  const publish = () => list.set((ops = ops.map((o) => ({ ...o }))));
  const capsOf = (state: OpState, lane: Lane) => ({
    cancellable: state === "queued" && lane !== "modal",
    reorderable: state === "queued" && lane === "serial",
  });
  const setState = (op: Operation, state: OpState) => {
    op.state = state;
    op.caps = capsOf(state, op.lane);
  };

  return {
    subscribe: list.subscribe as Readable<Operation[]>["subscribe"],
    register(id: string, kind: OpKind, scope: Scope, title: string, lane: Lane, phase: string | null = null, progress: Progress | null = null): Promise<void> {
      const busySerial = lane === "serial" && ops.some((o) => o.lane === "serial" && o.state === "running");
      const state: OpState = busySerial ? "queued" : "running";
      ops.push({ id, kind, scope, title, phase, progress, rate: null, state, lane, caps: capsOf(state, lane), details: null, startedAt: now(), finishedAt: null });
      publish();
      if (state === "running") return Promise.resolve();
      return new Promise((resolve, reject) => waits.set(id, { resolve, reject }));
    },
    update(id: string, fields: Partial<Pick<Operation, "phase" | "progress" | "rate">>) {
      const op = ops.find((o) => o.id === id);
      if (!op) return;
      Object.assign(op, fields);
      publish();
    },
    finish(id: string, state: "ok" | "failed" | "cancelled" | "partial", details: unknown[] | null = null, error?: unknown) {
      const op = ops.find((o) => o.id === id);
      if (!op) return;
      const wasRunningSerial = op.state === "running" && op.lane === "serial";
      setState(op, state);
      op.caps = { cancellable: false, reorderable: false };
      op.details = details;
      if (state === "failed" && error !== undefined) op.error = error;
      op.finishedAt = now();
      finishedOrder.push(id);
      while (finishedOrder.length > HISTORY_WITH_DETAILS) {
        const old = ops.find((o) => o.id === finishedOrder[0]);
        if (old) old.details = null;
        finishedOrder.shift();
      }
      if (wasRunningSerial) {
        const next = ops.find((o) => o.state === "queued");
        if (next) {
          setState(next, "running");
          waits.get(next.id)?.resolve();
          waits.delete(next.id);
        }
      }
      publish();
    },
    cancel(id: string) {
      const op = ops.find((o) => o.id === id);
      if (!op?.caps.cancellable) return;
      ops = ops.filter((o) => o !== op);
      waits.get(id)?.reject(new Cancelled());
      waits.delete(id);
      publish();
    },
    clearFinished() {
      ops = ops.filter(active);
      finishedOrder = [];
      publish();
    },
    move(id: string, direction: "up" | "down") {
      const i = ops.findIndex((o) => o.id === id);
      if (i < 0 || !ops[i].caps.reorderable) return;
      const step = direction === "up" ? -1 : 1;
      for (let j = i + step; j >= 0 && j < ops.length; j += step) {
        if (ops[j].caps.reorderable) {
          [ops[i], ops[j]] = [ops[j], ops[i]];
          publish();
          return;
        }
      }
    },
    busyFor(scope: Scope): Operation | undefined {
      return ops.find((o) => active(o) && o.scope.instanceId === scope.instanceId && o.scope.serverId === scope.serverId);
    },
    anyActive(): boolean {
      return ops.some(active);
    },
  };
}

export type OperationsStore = ReturnType<typeof createOperationsStore>;
export const operations = createOperationsStore();
export const isActive = active;

/** The finished group of the panel: by when they finished, which need not be the order they started in. */
export const newestFinishedFirst = (ops: Operation[]) =>
  ops.filter((o) => !active(o)).sort((a, b) => (b.finishedAt ?? 0) - (a.finishedAt ?? 0));

/** The operation whose install report is open. */
export const openReport = writable<Operation | undefined>(undefined);
