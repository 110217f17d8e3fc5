// Automatic updates: a look at the release feed every few hours and, for a newer installable
// release, a 10-second countdown before the install that the user can postpone.
import type { UpdateInfo } from "../bindings";
import type { CommandResult } from "../ipc";
import { isNewer, settle, type Block, type InstallOutcome, type Notices, type UpdateStore } from "./install";

export const TICK_MS = 60_000;
export const CHECK_EVERY_MS = 4 * 3600_000;
export const RETRY_AFTER_MS = 15 * 60_000;
export const POSTPONE_MS = 4 * 3600_000;
export const COUNTDOWN_SECONDS = 10;

export interface Clock {
  now(): number;
  /** Runs `fn` every `ms`; the answer stops it. */
  every(ms: number, fn: () => void): () => void;
}

export interface SchedulerDeps {
  clock: Clock;
  /** The effective settings: the startup check and automatic updates. */
  enabled(): { startup: boolean; auto: boolean };
  state: UpdateStore;
  check(): Promise<CommandResult<UpdateInfo>>;
  skipped(): Promise<CommandResult<string | null>>;
  block(): Promise<Block>;
  install(): Promise<InstallOutcome>;
  notices: Notices & { list(): { id: number }[] };
  tr(key: string, values?: Record<string, unknown>): string;
}

export function createAutoUpdateScheduler(deps: SchedulerDeps) {
  const { clock, state } = deps;
  let stopTicks: (() => void) | undefined;
  let nextCheck = 0;
  let prompting = false;
  let postponedUntil = 0;
  let failed: string | undefined;
  let ticking = false;
  const on = () => {
    const e = deps.enabled();
    return e.startup && e.auto;
  };

  /** Shows the countdown; true when it ran out, false when the user postponed or closed it. */
  function countdown(version: string): Promise<boolean> {
    prompting = true;
    let seconds = COUNTDOWN_SECONDS;
    const title = () => deps.tr("page.update.auto.countdown", { version, seconds });
    return new Promise((resolve) => {
      let stop = () => {};
      const finish = (ranOut: boolean) => {
        stop();
        deps.notices.dismiss(id);
        prompting = false;
        resolve(ranOut);
      };
      const id = deps.notices.actionToast("info", title(), { label: deps.tr("page.update.auto.postpone"), run: () => finish(false) });
      stop = clock.every(1000, () => {
        // A notice closed by hand counts as postponed: nothing starts behind the user's back.
        if (!deps.notices.list().some((t) => t.id === id)) return finish(false);
        seconds -= 1;
        if (seconds <= 0) return finish(true);
        deps.notices.update(id, { title: title() });
      });
    });
  }

  async function decide() {
    if (clock.now() >= nextCheck) {
      const r = await settle(deps.check);
      if (r.status === "ok") {
        nextCheck = clock.now() + CHECK_EVERY_MS;
        state.patch({ known: r.data.available ? r.data : undefined });
      } else {
        nextCheck = clock.now() + RETRY_AFTER_MS;
      }
    }
    const known = state.get().known;
    if (!known) return;
    const skip = await deps.skipped().catch(() => undefined);
    if (!skip || skip.status !== "ok") return;
    const wanted =
      on() && known.available && !!known.installer && isNewer(known.latest, known.current) && known.latest !== skip.data &&
      known.latest !== failed && clock.now() >= postponedUntil;
    if (!wanted) return;
    if ((await deps.block()) !== "none") return;
    if (await countdown(known.latest)) {
      if (!on()) return;
      if ((await deps.install()) === "failed") failed = known.latest;
    } else {
      postponedUntil = clock.now() + POSTPONE_MS;
    }
  }

  async function tick() {
    if (ticking || prompting || state.get().installing || !on()) return;
    ticking = true;
    try {
      await decide();
    } finally {
      ticking = false;
    }
  }

  return {
    /** Once per window: a tick now and one every minute. */
    start() {
      if (stopTicks) return;
      stopTicks = clock.every(TICK_MS, () => void tick());
      void tick();
    },
    stop() {
      stopTicks?.();
      stopTicks = undefined;
    },
    tick,
  };
}
