// The first-run tour: its steps, its state and what starts and ends it.
import { get, writable } from "svelte/store";
import type { ExplanationLevel } from "../bindings";
import { commands } from "../bindings";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { explanationLevel, settings } from "../app/state";
import { navigation, rorodozuMode } from "../app/navigation";
import { dataLocation } from "../settings/location";
import { clearContextualMarks } from "./contextual";

import { SIGN_IN_STEP, TOUR_STEPS, TOUR_VERSION } from "./steps";
export { SIGN_IN_STEP, TOUR_STEPS, TOUR_VERSION };

export interface TourState {
  active: boolean;
  currentStep: number;
  contextual: boolean;
  replay: boolean;
}

export const tour = writable<TourState>({ active: false, currentStep: 0, contextual: false, replay: false });

/** Whether a stored completed version still counts as done. */
export const tourDone = (completed: string | null | undefined) => completed === TOUR_VERSION;

function showOnHome() {
  rorodozuMode.setMode("client");
  navigation.go({ view: "home" });
}

/** Called by the page root once settings and accounts have loaded. */
export async function startCheck() {
  await dataLocation.firstLoad();
  if (!dataLocation.usable()) return;
  let r;
  try {
    r = await commands.appSettingsGet();
  } catch {
    return;
  }
  if (r.status !== "ok" || tourDone(r.data.onboarding?.tour_completed_version)) return;
  showOnHome();
  tour.set({ active: true, currentStep: 0, contextual: false, replay: false });
}

/** Started again from Settings → Help; the settings dialog has closed by then. */
export function replay() {
  clearContextualMarks();
  rorodozuMode.setMode("client");
  tour.set({ active: true, currentStep: 0, contextual: false, replay: true });
}

/** The sign-in step on its own, for a Play press without an account. */
export function showSignInStep() {
  rorodozuMode.setMode("client");
  tour.set({ active: true, currentStep: SIGN_IN_STEP, contextual: true, replay: false });
}

export const next = () => tour.update((s) => ({ ...s, currentStep: Math.min(s.currentStep + 1, TOUR_STEPS.length - 1) }));
export const back = () => tour.update((s) => ({ ...s, currentStep: Math.max(s.currentStep - 1, 0) }));

/** Closes a contextual step without recording anything. */
export const closeContextual = () => tour.update((s) => ({ ...s, active: false, contextual: false }));

/** Finish or Skip: remembered through the back end; the tour closes whatever the answer. */
export async function complete() {
  tour.update((s) => ({ ...s, active: false, contextual: false }));
  let saved = false;
  try {
    saved = (await commands.appSettingsMarkTourCompleted(TOUR_VERSION)).status === "ok";
  } catch {
    saved = false;
  }
  if (!saved) toasts.warning(translate("onboarding.controls.completionNotSaved"));
}

let levelChanges = 0;
/** The new level shows at once; a failed save puts the previous one back unless changed again. */
export async function setLevel(level: ExplanationLevel) {
  const previous = get(explanationLevel);
  const mine = ++levelChanges;
  explanationLevel.set(level);
  const r = await settings.patch({ explanation_level: level });
  if (!r.saved && mine === levelChanges) explanationLevel.set(previous);
}
