// Requests that switch the instance page to a tab, and which tab it shows.
import { writable } from "svelte/store";
import type { Filter } from "../addons/installedList";

export type SettingsField = "name" | "mc" | "loader" | "memory" | "java" | "integrity";
export type InstanceTab = "overview" | "addons" | "worlds" | "screenshots" | "settings";

/** A pending request to open the Settings tab (at a field); `instanceId` undefined = any instance. */
export const openInstanceSettings = writable<{ instanceId?: string; field?: SettingsField } | undefined>(undefined);
/** The tab the page shows while it is shown. */
export const instanceTab = writable<InstanceTab>("overview");
/** A pending request to show the Add-ons tab: the installed list (with a filter) or the mod browser. */
export const showContent = writable<{ view: "installed" | "browse"; filter?: Filter } | undefined>(undefined);
