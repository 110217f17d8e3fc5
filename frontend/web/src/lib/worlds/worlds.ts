// The Worlds tab's decisions that need no screen: what its body shows, how backups are named and
// summed, which recovery section a parked world belongs to, and why an action is off.
import type { Backup, StrandedWorld } from "../bindings";
import type { Translate } from "../i18n/catalogue";

/** A moment as the local date and time, every field two digits. */
export function localStamp(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }).format(ms);
}

/** A day as the local date, two-digit fields. */
export const localDate = (ms: number, locale: string) => new Intl.DateTimeFormat(locale, { year: "numeric", month: "2-digit", day: "2-digit" }).format(ms);

/** A backup's name on screen: its time, or its file name when that holds none. */
export const backupLabel = (b: Pick<Backup, "filename" | "created_unix_ms">, locale: string) =>
  b.created_unix_ms > 0 ? localStamp(b.created_unix_ms, locale) : b.filename;

export const totalBytes = (list: { size_bytes: number }[]) => list.reduce((sum, b) => sum + b.size_bytes, 0);

export type TabBody = "noInstance" | "loading" | "error" | "empty" | "recoveryOnly" | "list";

/** What the tab's body shows, first match wins. */
export function tabBody(s: { instanceId: string | undefined; loading: boolean; error: string | undefined; worlds: number; orphaned: number; stranded: number }): TabBody {
  if (!s.instanceId) return "noInstance";
  if (s.loading) return "loading";
  if (s.error) return "error";
  if (s.worlds > 0) return "list";
  return s.orphaned + s.stranded > 0 ? "recoveryOnly" : "empty";
}

export type RecoveryKind = "interrupted" | "leftover" | "migration" | "migrationBlocked";

/** Each recovery section: its texts and whether its rows put the world back or open the folder. */
export const RECOVERY: Record<RecoveryKind, { title: string; description: string; recovers: boolean }> = {
  interrupted: { title: "worlds.stranded.title", description: "worlds.stranded.description", recovers: true },
  leftover: { title: "worlds.stranded.leftoverTitle", description: "worlds.stranded.leftoverDescription", recovers: false },
  migration: { title: "worlds.stranded.migrationTitle", description: "worlds.stranded.migrationDescription", recovers: true },
  migrationBlocked: { title: "worlds.stranded.migrationBlockedTitle", description: "worlds.stranded.migrationBlockedDescription", recovers: false },
};
export const RECOVERY_ORDER: RecoveryKind[] = ["interrupted", "leftover", "migration", "migrationBlocked"];

/** The parked worlds by section: by what parked them and whether their name is free again. */
export function recoverySections(list: StrandedWorld[]): Record<RecoveryKind, StrandedWorld[]> {
  const out: Record<RecoveryKind, StrandedWorld[]> = { interrupted: [], leftover: [], migration: [], migrationBlocked: [] };
  for (const s of list) {
    if (s.kind === "restore") out[s.target_occupied ? "leftover" : "interrupted"].push(s);
    else out[s.target_occupied ? "migrationBlocked" : "migration"].push(s);
  }
  return out;
}

/** Why "Migrate…" is off: the data folder is unavailable, or this instance's game runs. */
export function migrateEntryBlock(tr: Translate, s: { fellBack: boolean; running: boolean; instanceName: string }): string | undefined {
  if (s.fellBack) return tr("page.dataRootFallback.createDisabledReason");
  if (s.running) return tr("worlds.migrate.entry.disabledRunning", { name: s.instanceName });
  return undefined;
}

/**
 * Imports the paths one after another; each success and each failure is told, and a failure
 * never stops the paths after it. Answers how many were added.
 */
export async function importEach<E>(
  paths: string[],
  importOne: (path: string) => Promise<{ status: "ok"; data: { folder_name: string } } | { status: "error"; error: E }>,
  tell: { added: (folder: string) => void; failed: (path: string, error: E | unknown) => void },
): Promise<number> {
  let added = 0;
  for (const path of paths) {
    const r = await importOne(path).catch((e: unknown) => ({ status: "error" as const, error: e }));
    if (r.status === "ok") {
      added++;
      tell.added(r.data.folder_name);
    } else tell.failed(path, r.error);
  }
  return added;
}
