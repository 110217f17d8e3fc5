// The window's update state, scheduler, changelog translation and What's new dialog, on the real
// commands, events, notices and stores.
import { get, writable } from "svelte/store";
import { commands, events } from "../bindings";
import { describeFailure, locale, translate } from "../i18n";
import { operations } from "../ops/store";
import { settings } from "../app/state";
import { dataLocation } from "../settings/location";
import { openLink } from "../widgets/links";
import { toasts } from "../widgets/toasts";
import { englishChangelog, loadTranslation, type ChangelogEntry, type Translation } from "./changelog";
import { createUpdateState, runInstall, updateBlock } from "./install";
import { createAutoUpdateScheduler } from "./scheduler";
import { startCheck, whatsNewCheck } from "./start";

export const updateState = createUpdateState();

/** The running version, asked once. */
let version: Promise<string> | undefined;
export const runningVersion = writable<string | undefined>(undefined);
export function appVersion(): Promise<string> {
  version ??= commands.appVersion().then((v) => (runningVersion.set(v), v));
  return version;
}

/** The loaded translation of the UI language's changelog (none for English or until it loads). */
export const changelogTranslation = writable<{ locale: string; translation: Translation } | undefined>(undefined);
const loading = new Map<string, Promise<Translation>>();
export function loadChangelogTranslation(code = get(locale)) {
  if (code.split("-")[0] === "en") return;
  let p = loading.get(code);
  if (!p) loading.set(code, (p = loadTranslation(code)));
  void p.then((translation) => get(locale) === code && changelogTranslation.set({ locale: code, translation }));
}
locale.subscribe((code) => loadChangelogTranslation(code));

/** The entries the What's new dialog shows, while it is open. */
export const whatsNew = writable<ChangelogEntry[] | undefined>(undefined);

export const effectiveUpdateSettings = () => {
  const g = get(settings.effective);
  return { startup: g?.check_updates_on_startup ?? false, auto: g?.auto_update_enabled ?? true };
};

export const blockForUpdate = () => updateBlock(() => operations.anyActive(), () => commands.restartBlocked());

export function installUpdate() {
  return runInstall({
    state: updateState,
    block: blockForUpdate,
    install: () => commands.updateInstall(),
    onProgress: (cb) => events.downloadProgress.listen(({ payload }) => cb(payload)),
    onPhase: (cb) => events.updateInstallPhase.listen(({ payload }) => cb(payload.phase)),
    openLink: (url) => void openLink(url),
    notices: toasts,
    tr: translate,
    word: describeFailure,
  });
}

const clock = {
  now: () => Date.now(),
  every(ms: number, fn: () => void) {
    const handle = setInterval(fn, ms);
    return () => clearInterval(handle);
  },
};

export const scheduler = createAutoUpdateScheduler({
  clock,
  enabled: effectiveUpdateSettings,
  state: updateState,
  check: () => commands.updateCheck(),
  skipped: () => commands.updateSkippedVersion(),
  block: blockForUpdate,
  install: installUpdate,
  notices: toasts,
  tr: translate,
});

/** The page root's update start, after the settings loaded. */
export async function startUpdates() {
  const loaded = get(settings.loaded);
  const file = loaded.state === "ok" ? loaded.file : undefined;
  const usable = async () => (await dataLocation.firstLoad(), dataLocation.usable());
  await whatsNewCheck({
    usable,
    version: appVersion,
    seen: file?.changelog_seen_version,
    entries: englishChangelog,
    markSeen: (v) => commands.changelogMarkSeen(v),
    loadTranslation: () => loadChangelogTranslation(),
    open: (entries) => whatsNew.set(entries),
    notices: toasts,
    tr: translate,
  }).catch(() => undefined);
  await startCheck({
    location: async () => (await dataLocation.firstLoad(), { recovery: get(dataLocation.fellBack) }),
    settings: effectiveUpdateSettings,
    dismissed: file?.update_dismissed_version,
    startScheduler: () => scheduler.start(),
    state: updateState,
    check: () => commands.updateCheck(),
    dismiss: (v) => commands.updateDismiss(v),
    install: () => void installUpdate(),
    notices: toasts,
    tr: translate,
  });
}
