// The commands the frame calls, all through the generated bindings.
import { commands, type Error as CommandError, type InstanceWithStatus, type Result } from "./bindings";
import { invoke, isDesktop } from "./ipc";

export type { CloseLabels, CloseLosses, SavedServer, TrayLabels } from "./bindings";

/** An instance as listed; the last-played time arrives with the play-time records. */
export type InstanceSummary = InstanceWithStatus & { last_played_unix_ms?: number | null };

export interface Account {
  id: string;
  name: string;
  kind?: string;
  uuid?: string;
  [field: string]: unknown;
}

export const backend = {
  listInstances: () => commands.listInstances(),
  getActiveInstance: () => commands.getActiveInstance(),
  setActiveInstance: (id: string) => commands.setActiveInstance(id),
  listAccounts: () => commands.listAccounts() as Promise<Result<Account[], CommandError>>,
  getActiveAccount: () => commands.getActiveAccount() as Promise<Result<Account | null, CommandError>>,
  latestCrash: (instanceId: string) => commands.latestCrash(instanceId),
  setActiveAccount: (id: string) => commands.setActiveAccount(id),
  openModsFolder: (instanceId: string) => commands.openModsFolder(instanceId),
  launchInstance: (instanceId: string) => commands.launchInstance(instanceId, null, null),
  stopInstance: (instanceId: string) => commands.stopInstance(instanceId),
  clipboardReadText: () => commands.clipboardReadText(),
  listSavedServers: (instanceId: string) => commands.listSavedServers(instanceId),
  listVersions: () => commands.listVersions(),
  runningInstances: () => commands.runningInstances(),
  windowSetCompact: (compact: boolean, contentHeight: number | null) => commands.windowSetCompact(compact, contentHeight),
  windowSetExpandedFloor: (height: number, hug: boolean) => commands.windowSetExpandedFloor(height, hug),
  traySetLabels: commands.traySetLabels,
  closeSetLabels: commands.closeSetLabels,
  appCloseAskShown: commands.appCloseAskShown,
  appConfirmClose: commands.appConfirmClose,
  appCancelClose: commands.appCancelClose,
  takePendingIntent: commands.takePendingIntent,
  shortcutSupported: commands.shortcutSupported,
};

// The window buttons are grants of the desktop shell, not commands of ours: a browser tab has
// no window to move, so the title bar shows them only in the window.
const windowCall = <T>(name: string, fallback: T) => (): Promise<T> =>
  isDesktop() ? invoke<T>(`plugin:window|${name}`, { label: "main" }).catch(() => fallback) : Promise.resolve(fallback);

/** Window operations of the shell; a failure is ignored by every caller. */
export const windowOps = {
  minimize: windowCall("minimize", null),
  toggleMaximize: windowCall("toggle_maximize", null),
  close: windowCall("close", null),
  isMaximized: windowCall("is_maximized", false),
  startDragging: windowCall("start_dragging", null),
};
