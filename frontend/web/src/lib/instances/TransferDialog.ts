// The mod-data copy dialog's logic: what each row may show, what is sent, and the toast lines.
import { writable } from "svelte/store";
import type { ItemPreview, OnConflict, OtherPreview, RootPreview, TransferItemId, TransferOutcome, TransferPreview, TransferSelection } from "../bindings";
import type { Translate } from "../i18n/catalogue";

/** The instance the copy dialog copies into. */
export const transferTarget = writable<{ id: string; name: string } | undefined>(undefined);

/** Items whose data a newer mod or game version may have written in a form older ones can't read. */
const VERSIONED: TransferItemId[] = ["xaero", "journeymap", "flashback", "replaymod", "distant_horizons", "voxy", "bobby"];
export const needsVersionCaution = (preview: TransferPreview) => preview.items.some((i) => VERSIONED.includes(i.id));

/** The hint under an item, by its kind of data. */
export function itemHintKey(id: TransferItemId): string | undefined {
  if (id === "xaero" || id === "journeymap") return "instance.transfer.spMapsHint";
  if (id === "distant_horizons" || id === "voxy") return "instance.transfer.lodHint";
  return undefined;
}

/** What starts ticked: every item that may be copied; other folders wait to be picked. */
export const initialTicks = (preview: TransferPreview) => ({
  items: preview.items.filter((i) => !i.refusal).map((i) => i.id),
  other: [] as string[],
});

/** The ticked rows that may be copied; refused ones never leave the dialog. */
export function selection(preview: TransferPreview, ticked: TransferSelection): TransferSelection {
  return {
    items: preview.items.filter((i) => !i.refusal && ticked.items.includes(i.id)).map((i) => i.id),
    other: preview.other.filter((o) => !o.refusal && ticked.other.includes(o.name)).map((o) => o.name),
  };
}

function chosenRows(preview: TransferPreview, ticked: TransferSelection): (ItemPreview | OtherPreview)[] {
  const chosen = selection(preview, ticked);
  return [...preview.items.filter((i) => chosen.items.includes(i.id)), ...preview.other.filter((o) => chosen.other.includes(o.name))];
}

export const hasConflicts = (preview: TransferPreview, ticked: TransferSelection) => chosenRows(preview, ticked).some((r) => r.conflicts > 0);

/** Without a conflict in the chosen rows the rule sent is always "replace". */
export const ruleToSend = (preview: TransferPreview, ticked: TransferSelection, picked: OnConflict): OnConflict =>
  hasConflicts(preview, ticked) ? picked : "replace";

/** The bytes the chosen rows need and the drive's free bytes, when the drive is short. */
export function shortOfSpace(preview: TransferPreview, ticked: TransferSelection): { need: number; free: number } | undefined {
  if (preview.target_free_mb == null) return undefined;
  const need = chosenRows(preview, ticked).reduce((n, r) => n + r.bytes, 0);
  const free = preview.target_free_mb * 1024 * 1024;
  return need > free ? { need, free } : undefined;
}

/**
 * A refusal already said by a root's own location line (a broken link or an unreadable source)
 * is not said twice.
 */
export function refusalShown(row: { refusal: ItemPreview["refusal"]; roots: RootPreview[] }): boolean {
  const r = row.refusal;
  if (!r) return false;
  if (r.kind === "broken_link" || r.kind === "unreadable") return !row.roots.some((root) => root.source.kind === r.kind);
  return true;
}

/** The toast's lines after a copy, each in its plural form. */
export function outcomeLines(tr: Translate, o: TransferOutcome): string[] {
  const lines = [tr("instance.transfer.copiedLine", { count: o.copied })];
  if (o.replaced > 0) {
    lines.push(o.replaced_kept_at ? tr("instance.transfer.replacedKeptLine", { count: o.replaced, folder: o.replaced_kept_at }) : tr("instance.transfer.replacedBinLine", { count: o.replaced }));
  }
  if (o.kept_existing > 0) lines.push(tr("instance.transfer.keptLine", { count: o.kept_existing }));
  if (o.skipped > 0) lines.push(tr("instance.transfer.skippedLine", { count: o.skipped }));
  return lines;
}
