// Commands the frame calls whose back-end registration arrives with their own subsystem; once
// they are in the generated bindings, these move there. Same wire form: snake_case name and
// camelCase argument keys.
import { invoke, isDesktop, wrapResult, type CommandResult } from "./ipc";

const fallible = <T>(name: string, args: Record<string, unknown> = {}) => wrapResult<T>(invoke<T>(name, args));

export interface InstanceSummary {
  id: string;
  name: string;
  mc_version?: string | null;
  loader?: string | null;
  last_played_unix_ms?: number | null;
  created_unix_ms?: number | null;
  installed?: boolean;
  [field: string]: unknown;
}
export interface Account {
  id: string;
  name: string;
  kind?: string;
  [field: string]: unknown;
}
export interface TrayLabels {
  open: string;
  quit: string;
  tooltip_running: string;
}
export interface CloseLabels {
  title: string;
  close_everything: string;
  close_quarnel: string;
  cancel: string;
  games: string;
  servers_one: string;
  servers_many: string;
  operation: string;
  unchecked: string;
}
export interface CloseLosses {
  games: boolean;
  servers: number;
  operation: boolean;
  unchecked: boolean;
}

export const backend = {
  listInstances: () => fallible<InstanceSummary[]>("list_instances"),
  getActiveInstance: () => fallible<string | null>("get_active_instance"),
  setActiveInstance: (instanceId: string) => fallible<null>("set_active_instance", { instanceId }),
  listAccounts: () => fallible<Account[]>("list_accounts"),
  getActiveAccount: () => fallible<Account | null>("get_active_account"),
  latestCrash: (instanceId: string) => fallible<{ path: string } | null>("latest_crash", { instanceId }),
  listVersions: () => fallible<unknown[]>("list_versions"),
  windowSetCompact: (compact: boolean, contentHeight: number | null) => fallible<null>("window_set_compact", { compact, contentHeight }),
  windowSetExpandedFloor: (height: number, hug: boolean) => fallible<null>("window_set_expanded_floor", { height, hug }),
  traySetLabels: (labels: TrayLabels) => invoke<null>("tray_set_labels", { labels }),
  closeSetLabels: (labels: CloseLabels) => invoke<null>("close_set_labels", { labels }),
  appCloseAskShown: (generation: number) => invoke<boolean>("app_close_ask_shown", { generation }),
  appConfirmClose: (generation: number, shown: CloseLosses) => fallible<null>("app_confirm_close", { generation, shown }),
  appCancelClose: (generation: number) => invoke<null>("app_cancel_close", { generation }),
  takePendingIntent: () => invoke<unknown | null>("take_pending_intent"),
  shortcutSupported: () => invoke<boolean>("shortcut_supported"),
};

export type { CommandResult };

// A browser tab has no window of ours to move: the window operations do nothing there.
const windowCall = <T>(name: string, fallback: T) => (): Promise<T> =>
  isDesktop() ? invoke<T>(`plugin:window|${name}`, { label: "main" }).catch(() => fallback) : Promise.resolve(fallback);

/** Window operations of the shell; a failure is ignored by every caller. */
export const windowOps = {
  minimize: windowCall("minimize", null),
  toggleMaximize: windowCall("toggle_maximize", null),
  close: windowCall("close", null),
  isMaximized: windowCall("is_maximized", false),
};
