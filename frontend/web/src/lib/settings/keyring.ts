// How a key pane words a status read that failed: a keyring that does not answer gets advice in
// the interface language, with the system's own message kept as secondary detail.
import { isAppError } from "../i18n/errors";
import type { Translate } from "../i18n/catalogue";

export interface StatusProblem {
  /** The keyring gave no answer, so nothing can be saved into it until it does. */
  keyringDown: boolean;
  detail: string;
  technical?: string;
}

export function statusProblem(tr: Translate, describe: (e: unknown) => string, error: unknown): StatusProblem {
  if (isAppError(error) && error.kind === "keyring") {
    const details = (error as { details?: unknown }).details;
    return { keyringDown: true, detail: tr("settings.curseforge.keyringUnavailable"), technical: typeof details === "string" && details ? details : undefined };
  }
  return { keyringDown: false, detail: describe(error) };
}
