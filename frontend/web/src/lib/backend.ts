// The commands the frame calls, all through the generated bindings. A few come with subsystems
// whose back end is not there yet; the bindings are the back end's own list of what it serves,
// so until one of them appears there the page does not ask, and the caller gets `undefined`
// ("not served") instead of a command failure.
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

/** Commands the frame needs whose back end arrives with their own subsystem. */
interface Pending {
  listAccounts(): Promise<Result<Account[], CommandError>>;
  getActiveAccount(): Promise<Result<Account | null, CommandError>>;
  setActiveInstance(id: string): Promise<Result<null, CommandError>>;
  latestCrash(instanceId: string): Promise<Result<{ path: string } | null, CommandError>>;
  setActiveAccount(id: string): Promise<Result<null, CommandError>>;
  openModsFolder(instanceId: string): Promise<Result<null, CommandError>>;
  launchInstance(instanceId: string, quickPlay: null, options: null): Promise<Result<number, CommandError>>;
  stopInstance(instanceId: string): Promise<Result<null, CommandError>>;
  clipboardReadText(): Promise<Result<string, CommandError>>;
}

/** The binding of a pending command, or undefined while the back end does not serve it. */
export function served<K extends keyof Pending>(name: K, from: object = commands): Pending[K] | undefined {
  const fn = (from as Record<string, unknown>)[name];
  return typeof fn === "function" ? (fn.bind(from) as Pending[K]) : undefined;
}

const pending =
  <K extends keyof Pending>(name: K) =>
  (...args: Parameters<Pending[K]>): Promise<Awaited<ReturnType<Pending[K]>> | undefined> => {
    const fn = served(name) as ((...a: unknown[]) => Promise<Awaited<ReturnType<Pending[K]>>>) | undefined;
    return fn ? fn(...args) : Promise.resolve(undefined);
  };

export const backend = {
  listInstances: () => commands.listInstances(),
  getActiveInstance: () => commands.getActiveInstance(),
  setActiveInstance: pending("setActiveInstance"),
  listAccounts: pending("listAccounts"),
  getActiveAccount: pending("getActiveAccount"),
  latestCrash: pending("latestCrash"),
  setActiveAccount: pending("setActiveAccount"),
  openModsFolder: pending("openModsFolder"),
  launchInstance: pending("launchInstance"),
  stopInstance: pending("stopInstance"),
  clipboardReadText: pending("clipboardReadText"),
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
// no window to move, so there they do nothing.
const windowCall = <T>(name: string, fallback: T) => (): Promise<T> =>
  isDesktop() ? invoke<T>(`plugin:window|${name}`, { label: "main" }).catch(() => fallback) : Promise.resolve(fallback);

/** Window operations of the shell; a failure is ignored by every caller. */
export const windowOps = {
  minimize: windowCall("minimize", null),
  toggleMaximize: windowCall("toggle_maximize", null),
  close: windowCall("close", null),
  isMaximized: windowCall("is_maximized", false),
};
