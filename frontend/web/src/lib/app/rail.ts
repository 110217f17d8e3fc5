// The rail's recent instances.

interface Entry {
  id: string;
  name: string;
  created_unix_ms?: number | null;
}

/**
 * At most five: the running ones in list order, then the played ones newest first (equal or
 * missing times: newer creation first, then by name), and the active one when there is room.
 */
export function recentInstances<T extends Entry>(list: T[], isRunning: (id: string) => boolean, lastPlayed: Record<string, number>, activeId: string | undefined): T[] {
  const runningOnes = list.filter((i) => isRunning(i.id));
  const played = list
    .filter((i) => !isRunning(i.id) && lastPlayed[i.id])
    .sort((a, b) => (lastPlayed[b.id] ?? 0) - (lastPlayed[a.id] ?? 0) || (b.created_unix_ms ?? 0) - (a.created_unix_ms ?? 0) || a.name.localeCompare(b.name));
  const out = [...runningOnes, ...played].slice(0, 5);
  const active = list.find((i) => i.id === activeId);
  if (out.length < 5 && active && !out.includes(active)) out.push(active);
  return out;
}
