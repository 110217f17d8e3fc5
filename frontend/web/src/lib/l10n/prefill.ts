// The AI translation run: its progress wording and what the summary says.
import type { Error as AppError, RunSummary } from "../bindings";

const PHASES: Record<string, string> = {
  scanning: "phaseScanning", free: "phaseFree", name: "phaseName", prose: "phaseProse", other: "phaseOther", applying: "phaseApplying",
};
export const phaseKey = (phase: string | undefined) => `instance.l10n.prefill.${(phase && PHASES[phase]) || "phaseWorking"}`;

export interface SummaryView {
  titleKey: string;
  tone: "success" | "warning";
  rejectedNote: boolean;
  unusable: number;
  builtNotOn: boolean;
  failed: AppError | null;
  /** The pack rebuild failed: its message, or none known. */
  packFailed: { error: string | null } | undefined;
}

export function summaryView(s: RunSummary): SummaryView {
  const packFailed = s.packRebuilt ? undefined : { error: s.packRebuildError };
  const builtNotOn = s.packRebuilt && !s.packActivated;
  const warn = !!s.failed || !!packFailed || s.unusableBatches > 0 || builtNotOn;
  return {
    titleKey: s.cancelled ? "instance.l10n.prefill.summaryCancelledTitle" : "instance.l10n.prefill.summaryTitle",
    tone: warn ? "warning" : "success",
    rejectedNote: s.rejected > 0,
    unusable: s.unusableBatches,
    builtNotOn,
    failed: s.failed,
    packFailed,
  };
}
