// The texts the back end shows natively (close question, tray menu), in the user's language.
import type { CloseLabels, CloseLosses, TrayLabels } from "../backend";

type Tr = (key: string, values?: Record<string, unknown>) => string;

export function trayLabels(t: Tr): TrayLabels {
  return { open: t("tray.open"), quit: t("tray.quit"), tooltip_running: t("tray.tooltipRunning") };
}

export function closeLabels(t: Tr): CloseLabels {
  return {
    title: t("closeConfirm.title"),
    close_everything: t("closeConfirm.closeEverything"),
    close_quarnel: t("closeConfirm.closeQuarnel"),
    cancel: t("common.cancel"),
    games: t("closeConfirm.games"),
    servers_one: t("closeConfirm.nativeServersOne"),
    servers_many: t("closeConfirm.nativeServersMany"),
    operation: t("closeConfirm.operation"),
    unchecked: t("closeConfirm.unchecked"),
  };
}

/** The body lines of the close question, in order, and whether confirming is destructive. */
export function closeQuestion(t: Tr, losses: CloseLosses): { lines: string[]; danger: boolean } {
  const lines: string[] = [];
  if (losses.games) lines.push(t("closeConfirm.games"));
  if (losses.servers > 0) lines.push(t("closeConfirm.servers", { count: losses.servers }));
  if (losses.operation) lines.push(t("closeConfirm.operation"));
  if (losses.unchecked) lines.push(t("closeConfirm.unchecked"));
  return { lines, danger: losses.games || losses.servers > 0 || losses.operation };
}

const BLOCKED = new Set(["running", "busy", "unknown"]);
/** The notice for a refused tray Quit; none when nothing blocked it. */
export function trayRefusalKey(block: string): string | undefined {
  if (block === "none") return undefined;
  return `tray.blocked.${BLOCKED.has(block) ? block : "unknown"}`;
}
