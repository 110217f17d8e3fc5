// The account rules the page applies before asking the back end.
export type OfflineNameProblem = "too_short" | "too_long" | "invalid_chars";

/** The back end's offline name rule: 3 to 16 code points, each a Latin letter, digit or "_". */
export function offlineNameProblem(name: string): OfflineNameProblem | undefined {
  const length = [...name].length;
  if (length < 3) return "too_short";
  if (length > 16) return "too_long";
  return /^[A-Za-z0-9_]+$/.test(name) ? undefined : "invalid_chars";
}

export const OFFLINE_NAME_KEYS: Record<OfflineNameProblem, string> = {
  too_short: "page.accounts.offlineNameTooShort",
  too_long: "page.accounts.offlineNameTooLong",
  invalid_chars: "page.accounts.offlineNameInvalidChars",
};

/** The letter avatar's hue: hash = hash × 31 + code point over the name, unsigned 32-bit, mod 360. */
export function avatarHue(name: string): number {
  let hash = 0;
  for (const ch of name) hash = (Math.imul(hash, 31) + (ch.codePointAt(0) ?? 0)) >>> 0;
  return hash % 360;
}

/** The letter avatar's letter: the first character after leading blanks, upper-cased; "?" when none. */
export function avatarLetter(name: string): string {
  const first = [...name.trimStart()][0];
  return first ? first.toUpperCase() : "?";
}

/**
 * Skin reads per uuid for the window's life; a read that failed (threw) is forgotten so it is tried
 * again, while an answer of "no skin" is kept like any other.
 */
export function createSkinCache(read: (uuid: string) => Promise<string | undefined>) {
  const cache = new Map<string, Promise<string | undefined>>();
  return (uuid: string): Promise<string | undefined> => {
    let pending = cache.get(uuid);
    if (!pending) {
      pending = read(uuid).catch(() => (cache.delete(uuid), undefined));
      cache.set(uuid, pending);
    }
    return pending;
  };
}
