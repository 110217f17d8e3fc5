// The progress of a pack task (an import or an update) on its operation: phases, then bytes
// while a download reports a total, else files.
import { Channel, type ModpackProgress, type ProgressTick } from "../bindings";
import { SpeedMeter, operations, type Operation } from "../ops/store";

/**
 * The operation's phase and progress after a message: bytes while a download reports a total,
 * else files while files are installed or overrides extracted, else none.
 */
export function progressFields(m: ModpackProgress, tick: ProgressTick | undefined, meter: SpeedMeter, now: number): Pick<Operation, "phase" | "progress" | "rate"> {
  if (tick && tick.total != null && tick.total > 0) {
    meter.sample(tick.current, now);
    const bytesPerSec = meter.speed > 0 ? meter.speed : null;
    return { phase: m.phase, progress: { current: tick.current, total: tick.total, unit: "bytes" }, rate: { bytesPerSec, etaSeconds: meter.eta(tick.current, tick.total) } };
  }
  if (m.phase === "installing_file" || m.phase === "extracting_overrides") return { phase: m.phase, progress: { current: m.current, total: m.total, unit: "files" }, rate: null };
  return { phase: m.phase, progress: null, rate: null };
}

/** The phase and byte channels of a pack task, shown on its operation; `onPhase` sees each phase too. */
export function progressChannels(id: string, onPhase: (m: ModpackProgress) => void = () => undefined) {
  let last: ModpackProgress | undefined;
  let tick: ProgressTick | undefined;
  const meter = new SpeedMeter();
  const show = () => last && operations.update(id, progressFields(last, tick, meter, Date.now()));
  const progress = new Channel<ModpackProgress>((m) => {
    // A new phase or file starts without the previous file's bytes.
    if (m.phase !== "installing_file" || last?.phase !== "installing_file") tick = undefined;
    last = m;
    onPhase(m);
    show();
  });
  const bytes = new Channel<ProgressTick>((t) => ((tick = t), show()));
  return { progress, bytes };
}
