// What follows a deletion, wherever it was asked for: say which instance plays now, and give the
// focus to the instance picker, since the control that asked went with the instance.
import { get } from "svelte/store";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { activeInstanceId, instances } from "../app/state";

/** The picker of the layout shown: the launch pad's select, or the library with the active card, else the rail. */
export function focusInstancePicker(activeId: string | undefined, root: ParentNode = document) {
  const id = activeId === undefined ? undefined : CSS.escape(activeId);
  const anchor = root.querySelector<HTMLElement>('[data-tour="instance-picker"]');
  const target =
    (id && anchor?.querySelector<HTMLElement>(`[data-instance-id="${id}"] button`)) ||
    anchor?.querySelector<HTMLElement>("button:not(:disabled), input, select") ||
    (id && root.querySelector<HTMLElement>(`[data-rail-instance="${id}"]`)) ||
    root.querySelector<HTMLElement>("[data-rail-instances]");
  target?.focus();
}

/** The deleted callback of the deletion dialog; the list has been read again by now. */
export function instanceDeleted(gone: { name: string; wasActive: boolean }) {
  const activeId = get(activeInstanceId);
  if (gone.wasActive) {
    const other = get(instances).find((i) => i.id === activeId);
    if (other) toasts.success(translate("instance.settings.deletedNowActive", { name: gone.name, other: other.name }));
  }
  // After the dialog has closed and handed the focus back to what opened it, which may be gone.
  requestAnimationFrame(() => focusInstancePicker(get(activeInstanceId)));
}
