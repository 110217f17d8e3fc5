// Bulk actions over a selection: one item after another, failures grouped by reason.
import { derived, get, writable } from "svelte/store";
import type { CommandResult } from "../ipc";
import type { ToastLine } from "./toasts";

export interface BulkResult {
  total: number;
  ok: number;
  failed: number;
  reasons: { names: string; reason: string }[];
}

export async function runBulk<T>(
  items: T[],
  action: (item: T) => Promise<CommandResult<unknown>>,
  wordError: (error: unknown) => string,
  nameOf: (item: T) => string,
  onEachSuccess?: (item: T) => void,
): Promise<BulkResult> {
  let ok = 0;
  const byReason = new Map<string, string[]>();
  for (const item of items) {
    let reason: string | undefined;
    try {
      const r = await action(item);
      if (r.status === "ok") {
        ok++;
        onEachSuccess?.(item);
        continue;
      }
      reason = wordError(r.error);
    } catch (e) {
      reason = e instanceof Error ? e.message : String(e);
    }
    byReason.set(reason, [...(byReason.get(reason) ?? []), nameOf(item)]);
  }
  const reasons = [...byReason.entries()].map(([reason, names]) => ({ names: names.join(", "), reason }));
  return { total: items.length, ok, failed: items.length - ok, reasons };
}

type Tr = (key: string, values?: Record<string, unknown>) => string;

/** The toast after a bulk action: success when nothing failed, else a warning with one line per reason. */
export function bulkResultToast(
  t: Tr,
  toasts: { success(title: string, lines?: ToastLine[]): number; warning(title: string, lines?: ToastLine[]): number },
  result: BulkResult,
  keys: { done: string; partial: string },
): number {
  const values = { ok: result.ok, total: result.total, failed: result.failed };
  if (result.failed === 0) return toasts.success(t(keys.done, values));
  return toasts.warning(t(keys.partial, values), result.reasons);
}

/** Up to six names; a longer list keeps five and says how many more. */
export function shortList(t: Tr, names: string[]): string {
  if (names.length <= 6) return names.join(", ");
  return `${names.slice(0, 5).join(", ")} ${t("ui.bulk.andMore", { count: names.length - 5 })}`;
}

/** The selected ids of a list; pruned to the visible ids, emptied when the reset key changes. */
export function selectionSet() {
  const visible = writable<string[]>([]);
  const selected = writable<Set<string>>(new Set());
  let resetKey: unknown;
  const state = derived([visible, selected], ([$v, $s]) => {
    const count = $v.filter((id) => $s.has(id)).length;
    return { selected: $s, count: $s.size, allSelected: $v.length > 0 && count === $v.length, indeterminate: count > 0 && count < $v.length };
  });
  return {
    subscribe: state.subscribe,
    setVisible(ids: string[], key?: unknown) {
      if (key !== resetKey) {
        resetKey = key;
        selected.set(new Set());
      }
      visible.set(ids);
      selected.update((s) => new Set([...s].filter((id) => ids.includes(id))));
    },
    toggle(id: string, on: boolean) {
      selected.update((s) => {
        const next = new Set(s);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      });
    },
    toggleAll(on: boolean) {
      selected.set(on ? new Set(get(visible)) : new Set());
    },
    clear() {
      selected.set(new Set());
    },
  };
}
