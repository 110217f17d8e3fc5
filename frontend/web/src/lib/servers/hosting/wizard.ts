// Whether the creation form can be sent, and the first unmet condition when not.
import { isModCore, isPluginCore } from "./logic";
import type { ServerCore } from "../../bindings";

export interface WizardForm {
  mode: "instance" | "standalone";
  name: string;
  instanceId: string | undefined;
  /** The chosen instance's name and game version, when it is known. */
  chosen?: { name: string; mc_version: string | null };
  version: string;
  core: ServerCore;
  build: string | null;
  eula: boolean;
  /** A plugin core's version list: loading, failed with a text, or its versions. */
  coreVersions: { loading: boolean; error?: string; versions?: string[] };
}

/** The translation key (or, for a list failure, the text) of the first unmet condition; none when ready. */
export function blockedBy(f: WizardForm): { key: string; values?: Record<string, string> } | { text: string } | undefined {
  if (!f.name.trim()) return { key: "servers.wizard.disabledReason.name" };
  if (f.mode === "instance") {
    if (!f.instanceId) return { key: "servers.wizard.disabledReason.instance" };
    // A server needs a game version; an instance still without one has none to give.
    if (f.chosen && !f.chosen.mc_version) return { key: "servers.wizard.disabledReason.instanceVersion", values: { name: f.chosen.name } };
  } else if (isPluginCore(f.core)) {
    if (f.coreVersions.loading) return { key: "servers.wizard.coreVersionsLoading" };
    if (f.coreVersions.error) return { text: f.coreVersions.error };
    if (!f.version || !f.coreVersions.versions?.includes(f.version)) return { key: "servers.wizard.disabledReason.version" };
  } else {
    if (!f.version) return { key: "servers.wizard.disabledReason.version" };
    if (isModCore(f.core) && !f.build) return { key: "servers.wizard.disabledReason.loader" };
  }
  if (!f.eula) return { key: "servers.wizard.disabledReason.eula" };
  return undefined;
}

/** The import's first unmet condition, as a translation key; none when it can be sent. */
export function importBlockedBy(f: { name: string; version: string; eula: boolean }): string | undefined {
  if (!f.name.trim()) return "servers.wizard.disabledReason.name";
  if (!f.version.trim()) return "servers.import.disabledReason.version";
  if (!f.eula) return "servers.wizard.disabledReason.eula";
  return undefined;
}

/** The loader build an import passes: none for the cores without a build choice. */
export const importLoaderVersion = (core: ServerCore, build: string | null) => (core === "vanilla" || isPluginCore(core) ? null : build);

/** The client instance's server entry: localhost and the server's port (25565 without one). */
export const clientAddress = (port: number | null) => `localhost:${port ?? 25565}`;
