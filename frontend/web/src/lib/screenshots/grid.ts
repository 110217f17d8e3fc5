// The thumbnail grid's order, paging and time groups.
import type { Screenshot } from "../bindings";

export const PAGE = 120;
export type Grouping = "day" | "month";
export type Order = "newest" | "oldest";

export function sortShots(list: Screenshot[], order: Order): Screenshot[] {
  const sign = order === "newest" ? -1 : 1;
  return [...list].sort((a, b) => sign * (a.modified_unix_ms - b.modified_unix_ms) || a.file_name.localeCompare(b.file_name));
}

/** After the viewer paged to `index`, the shown count grows to the next page that holds it. */
export function grownCount(shown: number, index: number): number {
  return index < shown ? shown : Math.ceil((index + 1) / PAGE) * PAGE;
}

export interface Group { key: string; label: string; items: { shot: Screenshot; index: number }[] }

type Tr = (key: string) => string;

function dayKey(d: Date) {
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/** Runs of the same local day or month, in the given order. */
export function groupShots(shots: Screenshot[], grouping: Grouping, tr: Tr, locale: string, now = new Date()): Group[] {
  const today = dayKey(now);
  const yesterday = dayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
  const groups: Group[] = [];
  shots.forEach((shot, index) => {
    const d = new Date(shot.modified_unix_ms);
    const key = grouping === "day" ? dayKey(d) : `${d.getFullYear()}-${d.getMonth()}`;
    const last = groups[groups.length - 1];
    if (last && last.key === key) {
      last.items.push({ shot, index });
      return;
    }
    const label = grouping === "month"
      ? d.toLocaleDateString(locale, { month: "long", year: "numeric" })
      : key === today ? tr("screenshots.groupToday")
        : key === yesterday ? tr("screenshots.groupYesterday")
          : d.toLocaleDateString(locale, { day: "numeric", month: "long", year: "numeric" });
    groups.push({ key, label, items: [{ shot, index }] });
  });
  return groups;
}
