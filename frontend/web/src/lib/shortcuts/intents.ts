// A launch handed over by a desktop shortcut or a second start: make its instance active and play.
import { get, writable } from "svelte/store";
import type { LaunchIntent } from "../bindings";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { activateInstance, refreshInstances } from "../app/root";
import { activeInstanceId, instances } from "../app/state";
import { startPlay } from "../home/play";
import { launchFlow } from "../launch/flow";
import { navigation } from "../app/navigation";

/**
 * A modpack link handed over from outside (a `quarnel:` link), waiting for the modpack screens to
 * take it; `fromOutside` tells them no click in the program chose it.
 */
export const outsidePackLink = writable<{ url: string; fromOutside: true } | undefined>(undefined);

export async function runIntent(intent: LaunchIntent | null): Promise<void> {
  if (!intent) return;
  if (intent.kind === "open_url") {
    outsidePackLink.set({ url: intent.url, fromOutside: true });
    navigation.go({ view: "browse" });
    return;
  }
  await refreshInstances();
  if (!get(instances).some((i) => i.id === intent.instance)) {
    // Said where a launch's own failures are: the banner of the instance on screen.
    const shown = get(activeInstanceId);
    if (shown) launchFlow.report(shown, translate("shortcut.instanceMissing"));
    else toasts.warning(translate("shortcut.instanceMissing"));
    return;
  }
  if (get(activeInstanceId) !== intent.instance) {
    await activateInstance(intent.instance);
    if (get(activeInstanceId) !== intent.instance) return;
  }
  await startPlay(intent.instance, intent.quick_play);
}
