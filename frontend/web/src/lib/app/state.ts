// State the whole page shares, held for the page root.
import { derived, writable } from "svelte/store";
import type { Account, CloseLosses, InstanceSummary } from "../backend";
import { backend } from "../backend";
import { describeFailure, locale, translate } from "../i18n";
import { createVersionList } from "./versionList";
import { createSettingsStore } from "../settings/store";
import { commands, type ExplanationLevel } from "../bindings";
import type { Section } from "../settings/search";

/**
 * A failure kept as it came and read as its wording in the interface language of the moment: a
 * list read at start fails before the saved language is applied.
 */
function failureText() {
  const failure = writable<{ error: unknown } | undefined>(undefined);
  const text = derived([failure, locale], ([f]) => (f ? describeFailure(f.error) : undefined));
  return { subscribe: text.subscribe, set: (error: unknown) => failure.set(error === undefined ? undefined : { error }) };
}

export const instances = writable<InstanceSummary[]>([]);
export const instancesLoaded = writable(false);
export const instancesError = failureText();
/** Why the last switch of the active instance failed; the overview's strip shows it with the list's. */
export const activateError = failureText();
export const activeInstanceId = writable<string | undefined>(undefined);
/** The instance being made active, until the back end has answered. */
export const activating = writable<string | undefined>(undefined);
export const accounts = writable<Account[]>([]);
export const accountsError = failureText();
/** Why the last account removal failed; shown in the instance overview's error strip. */
export const accountRemoveError = failureText();
export const activeAccount = writable<Account | undefined>(undefined);
export const accountsKnown = writable(false);
export const running = writable<Record<string, { pid: number; versionId: string }>>({});
export const lastExit = writable<Record<string, { code: number | null; userRequested: boolean; logPath: string | null }>>({});
export const crashReport = writable<{ instanceId: string; path: string } | undefined>(undefined);
export const compactMode = writable(false);
export const shortcutsSupported = writable(false);
export const dataRootFellBack = writable(false);
export const hiddenSidebarButtons = writable<string[]>([]);
export const checkUpdates = writable(true);
/** How much the screens explain: "basic" or "advanced". */
export const explanationLevel = writable<ExplanationLevel>("basic");

/** Request signals: the settings dialog at a section or anchor. */
export const openSettings = writable<{ section?: Section; anchor?: string } | undefined>(undefined);
/** The close question being shown. */
export const closeQuestion = writable<{ generation: number; losses: CloseLosses } | undefined>(undefined);

export const settings = createSettingsStore(
  { get: () => commands.appSettingsGet(), patch: (patch) => commands.appSettingsPatchGeneral(patch as any) },
  describeFailure,
);

export const versionList = createVersionList(
  () => backend.listVersions(),
  describeFailure,
  () => translate("page.overview.versionListFailed"),
  { language: locale },
);

export { backend };
