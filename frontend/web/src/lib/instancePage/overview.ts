// The status pill of the Overview: the first state that applies.
export type PillTone = "green" | "warning" | "accent" | "neutral" | "danger";

export function statusPill(s: { running: boolean; hasVersion: boolean; installing: boolean; ready: boolean; blocking?: number }): { key: string; tone: PillTone } {
  if (s.running) return { key: "running", tone: "green" };
  if (!s.hasVersion) return { key: "pickVersion", tone: "warning" };
  if (s.installing) return { key: "installing", tone: "accent" };
  if (s.ready && s.blocking === undefined) return { key: "installed", tone: "neutral" };
  if (s.ready && s.blocking! > 0) return { key: "wontStart", tone: "danger" };
  if (s.ready) return { key: "ready", tone: "green" };
  return { key: "installRequired", tone: "warning" };
}
