// What the page root does at start and on the back end's global events.
import { get } from "svelte/store";
import { backend } from "../backend";
import { events } from "../bindings";
import { listen, subscription, type UnlistenFn } from "../ipc";
import { describeFailure, locale, setLanguagePreference, translate } from "../i18n";
import type { Translate } from "../i18n/catalogue";
import { makeErrorWording } from "../i18n/errors";
import { KEYS, remove } from "../storage/local";
import { debouncer, latestOnly } from "../refresh";
import { toasts } from "../widgets/toasts";
import { crossIdsLearned, graphs, reports } from "../deps/store";
import { loadModStats } from "../instancePage/stats";
import { openInstanceSettings } from "../instancePage/state";
import { readPackStatus, sweepAfterRefresh } from "../modpacks/packChecks";
import { scanCompat, updates } from "../updates/state";
import type { InstanceSummary } from "../backend";
import { closeLabels, trayLabels, trayRefusalKey } from "./closeTexts";
import { locationForMode, navigation, rorodozuMode, modeFor } from "./navigation";
import {
  accounts, accountsError, accountsKnown, activateError, activating, activeAccount, activeInstanceId, checkUpdates, closeQuestion,
  compactMode, crashReport, explanationLevel, hiddenSidebarButtons, instances, instancesError, instancesLoaded, lastExit,
  running, settings, shortcutsSupported,
} from "./state";
import type { AppFile, LaunchIntent, SettingsSyncExitFailed } from "../bindings";

const askInstances = latestOnly();
let inFlight: Promise<void> | undefined;

/** Re-reads the instance list and the active instance; the latest call's answer wins. */
export function refreshInstances(): Promise<void> {
  const run = askInstances(() => Promise.all([backend.listInstances(), backend.getActiveInstance()])).then(({ latest, value }) => {
    if (!latest) return inFlight;
    const [list, active] = value;
    if (list.status === "ok") {
      instances.set(list.data ?? []);
      instancesError.set(undefined);
    } else {
      instances.set([]);
      instancesError.set(list.error);
    }
    // Until activation is served the choice lives in the page; the back end's answer would undo it.
    const kept = chosenHere && get(instances).some((i) => i.id === get(activeInstanceId));
    if (!kept) activeInstanceId.set(active.status === "ok" ? active.data?.id : undefined);
    sweepAfterRefresh();
    instancesLoaded.set(true);
  });
  inFlight = run;
  return run;
}

let chosenHere = false;
let activations = 0;

/** Drops a pending open-settings request that names an instance `keep` rejects. */
const dropSettingsRequest = (keep: (instanceId: string) => boolean) =>
  openInstanceSettings.update((req) => (req?.instanceId !== undefined && !keep(req.instanceId) ? undefined : req));

export async function activateInstance(id: string) {
  const mine = ++activations;
  // A request to open another instance's settings would otherwise fire on a later visit there.
  dropSettingsRequest((target) => target === id);
  activating.set(id);
  try {
    const r = await backend.setActiveInstance(id);
    if (!r) {
      chosenHere = true;
      activeInstanceId.set(id);
      return;
    }
    if (r.status === "error") {
      dropSettingsRequest((target) => target !== id);
      const name = get(instances).find((i) => i.id === id)?.name ?? id;
      toasts.warning(translate("instance.settings.activateFailed", { name }), [describeFailure(r.error)]);
      activateError.set(r.error);
      return;
    }
    activateError.set(undefined);
    await refreshInstances();
    dropSettingsRequest((target) => target === get(activeInstanceId));
  } finally {
    if (mine === activations) activating.set(undefined);
  }
}

export async function loadAccounts() {
  const [list, active] = await Promise.all([backend.listAccounts(), backend.getActiveAccount()]);
  // Not served yet: no accounts, and nothing to complain about.
  if (!list || list.status === "ok") {
    accounts.set(list?.data ?? []);
    accountsError.set(undefined);
  } else accountsError.set(list.error);
  if (active?.status === "ok") activeAccount.set(active.data ?? undefined);
  accountsKnown.set(true);
}

/** The theme is always dark; an old "theme" entry goes. */
export function forceDark() {
  document.documentElement.classList.add("dark");
  remove(KEYS.theme);
}

/** Applies the loaded settings; `applyCompact` sizes the window for the remembered layout. */
export async function applyStartupSettings(file: AppFile, applyCompact: (on: boolean) => Promise<void> = async () => undefined) {
  const general = file.general ?? {};
  forceDark();
  setLanguagePreference(general.language ?? "system");
  explanationLevel.set(general.explanation_level ?? "basic");
  compactMode.set(general.compact_mode ?? false);
  await applyCompact(general.compact_mode ?? false);
  hiddenSidebarButtons.set(general.hidden_sidebar_buttons ?? []);
  checkUpdates.set(general.check_updates_on_startup ?? true);
}

/**
 * Loads the settings and applies them, then runs `applied` (what waits for the real settings:
 * notices, update checks); on failure the defaults stay, nothing else runs, and a warning offers
 * to try again, which does both when that load succeeds. Resolves whether they were applied.
 */
export async function loadSettingsAtStart(applyCompact?: (on: boolean) => Promise<void>, applied: () => void = () => undefined): Promise<boolean> {
  await settings.load();
  const state = get(settings.loaded);
  if (state.state === "ok") {
    await applyStartupSettings(state.file, applyCompact);
    applied();
    return true;
  }
  const error = state.state === "failed" ? state.error : "";
  toasts.actionToast(
    "warning",
    translate("page.startupSettings.loadFailed"),
    { label: translate("page.startupSettings.retry"), run: () => void loadSettingsAtStart(applyCompact, applied) },
    [translate("page.startupSettings.loadFailedDetail"), error],
  );
  return false;
}

/** The lines of the notice for settings that did not sync after a game closed. */
export function syncExitLines(tr: Translate, event: SettingsSyncExitFailed, instanceName: string | undefined): string[] {
  const words = makeErrorWording(tr);
  const { kind, file, reason } = event.failure;
  // Only a damaged file has a repair, and it lives on the instance's Settings tab.
  const repairable = reason === "damaged" && (file === "shared" || file === "game" || file === "records");
  const next = words.settingsSyncNext(file, kind, reason);
  const line = tr("launch.settingsSync.exitFailedLine", {
    instance: instanceName ?? event.instance_id,
    what: tr(`errors.settingsSyncWhat.${kind ?? "settings"}`),
    detail: words.settingsSyncDetail(file, kind, reason),
    next: repairable ? `${next} ${tr("launch.settingsSync.exitFixInSettings")}` : next,
  });
  return [line];
}

/** Sends the close and tray texts in the current language; the back end keeps English until then. */
export function sendNativeLabels() {
  backend.traySetLabels(trayLabels(translate)).catch(() => undefined);
  backend.closeSetLabels(closeLabels(translate)).catch(() => undefined);
}

/** The offline compatibility scan of an instance's mods, read afresh (a vanilla one has none). */
function checkIncompatibility(i: InstanceSummary) {
  if (i.loader !== "vanilla") void scanCompat({ id: i.id, name: i.name, mc_version: i.mc_version, loader: i.loader }, true);
}

/** Subscribes to the global events for the page's life; returns the function that ends them. */
export function subscribeGlobalEvents(): UnlistenFn {
  const stops: UnlistenFn[] = [];
  // Each wait keeps the instances its events named; the active one's derived state is read once.
  const touched = { mod: new Set<string>(), toggle: new Set<string>(), reconcile: new Set<string>() };
  const settled = (set: Set<string>, refresh: (instance: InstanceSummary) => void) => () => {
    const ids = [...set];
    set.clear();
    for (const id of ids) reports.stale(id);
    const active = get(instances).find((i) => i.id === get(activeInstanceId));
    if (active && ids.includes(active.id)) (void reports.load(active.id), refresh(active));
  };
  const modRefresh = debouncer(settled(touched.mod, (i) => {
    void loadModStats(i.id);
    checkIncompatibility(i);
    if (i.mrpack_name) void readPackStatus(i.id);
    void updates.shown(i.id).catch(() => undefined);
  }), 150);
  const toggleRefresh = debouncer(settled(touched.toggle, (i) => (void loadModStats(i.id), checkIncompatibility(i))), 150);
  const reconcileRefresh = debouncer(settled(touched.reconcile, checkIncompatibility), 150);
  const modsChanged = (id: string, set: Set<string>, wait: { call(): void }) => {
    graphs.stale(id);
    set.add(id);
    wait.call();
  };
  const on = <T>(start: Promise<UnlistenFn>) => stops.push(subscription(start, "app"));

  on(events.processSpawned.listen(({ payload: p }) => {
    running.update((r) => ({ ...r, [p.instance_id]: { pid: p.pid, versionId: p.version_id } }));
    lastExit.update((e) => {
      const next = { ...e };
      delete next[p.instance_id];
      return next;
    });
  }) as Promise<UnlistenFn>);
  on(events.processExited.listen(async ({ payload: p }) => {
    running.update((r) => {
      const next = { ...r };
      delete next[p.instance_id];
      return next;
    });
    lastExit.update((e) => ({ ...e, [p.instance_id]: { code: p.code, userRequested: p.user_requested, logPath: p.log_path } }));
    await refreshInstances();
    if (p.instance_id !== get(activeInstanceId)) return;
    if (p.code !== 0 && !p.user_requested) {
      const crash = await backend.latestCrash(p.instance_id);
      if (p.instance_id !== get(activeInstanceId)) return; // another instance is shown by now
      if (crash?.status === "ok" && crash.data) crashReport.set({ instanceId: p.instance_id, path: crash.data.path });
    } else crashReport.set(undefined);
  }) as Promise<UnlistenFn>);
  // The instance list follows added and removed mods as well.
  const instancesSoon = debouncer(() => void refreshInstances(), 150);
  on(events.modInstalled.listen(({ payload: p }) => (modsChanged(p.instance_id, touched.mod, modRefresh), instancesSoon.call())) as Promise<UnlistenFn>);
  on(events.modUninstalled.listen(({ payload: p }) => (modsChanged(p.instance_id, touched.mod, modRefresh), instancesSoon.call())) as Promise<UnlistenFn>);
  on(events.modToggle.listen(({ payload: p }) => (modsChanged(p.instance_id, touched.toggle, toggleRefresh), instancesSoon.call())) as Promise<UnlistenFn>);
  on(events.modsReconciled.listen(({ payload: p }) => (reports.stale(p.instance_id), modsChanged(p.instance_id, touched.reconcile, reconcileRefresh))) as Promise<UnlistenFn>);
  // A report that went out of date while another instance was shown is read again on return.
  stops.push(activeInstanceId.subscribe((id) => id && get(reports)[id]?.stale && reports.ensure(id)));
  on(events.modsCrossIdsLearned.listen(({ payload: p }) => crossIdsLearned(p.instance_id)) as Promise<UnlistenFn>);
  on(events.trayQuitRefused.listen(({ payload: p }) => {
    const key = trayRefusalKey(p.block);
    if (key) toasts.warning(translate(key));
  }) as Promise<UnlistenFn>);
  on(events.settingsSyncExitFailed.listen(({ payload: p }) => {
    const name = get(instances).find((i) => i.id === p.instance_id)?.name;
    toasts.warning(translate("launch.settingsSync.exitFailedTitle"), syncExitLines(translate, p, name));
  }) as Promise<UnlistenFn>);
  on(events.gpuPrefApplied.listen(({ payload: p }) => {
    toasts.success(translate("settings.general.gpu.appliedToast", { gpu: p.gpu_name ?? "" }));
  }) as Promise<UnlistenFn>);
  on(events.closeConfirmNeeded.listen(({ payload: p }) => {
    closeQuestion.set({ generation: p.generation, losses: p.losses });
  }) as Promise<UnlistenFn>);
  return () => {
    for (const wait of [modRefresh, toggleRefresh, reconcileRefresh, instancesSoon]) wait.cancel();
    for (const stop of stops) stop();
  };
}

/** Takes the pending launch intent now and again on every "intent-pending"; returns the stop. */
export function followIntents(run: (intent: LaunchIntent | null) => void = () => undefined): UnlistenFn {
  const take = () => void backend.takePendingIntent().then(run, () => undefined);
  const stop = subscription(listen("intent-pending", take), "app");
  take();
  return stop;
}

/** The navigation hook: the hosting tab is the servers mode; an instance page activates its instance. */
export function installNavigationHook(): UnlistenFn {
  rorodozuMode.setMode("client");
  const off = navigation.setApply((l) => {
    rorodozuMode.setMode(modeFor(l));
    if (l.view === "instance" && l.instanceId && l.instanceId !== get(activeInstanceId)) void activateInstance(l.instanceId);
  });
  // A mode chosen in the mode switch takes the page to that mode's screen.
  const stopMode = rorodozuMode.mode.subscribe((m) => {
    const to = locationForMode(m, get(navigation).current, get(activeInstanceId));
    if (to) navigation.go(to);
  });
  // The instance page answers a request for its settings, and it belongs to the client mode.
  const stopSettings = openInstanceSettings.subscribe((req) => req && rorodozuMode.setMode("client"));
  return () => {
    stopSettings();
    stopMode();
    off();
    navigation.reset();
  };
}

/** Re-sends the native labels whenever the locale changes, starting now. */
export function followLocale(): UnlistenFn {
  return locale.subscribe(() => sendNativeLabels());
}
