// Runs a command for a button whose only answer is success or a worded failure.
import type { CommandResult } from "../ipc";
import { describeFailure } from "../i18n";

/** The failure's words when the command answered an error or threw; none on success. */
export async function failureOf(call: () => Promise<CommandResult<unknown>>): Promise<string | undefined> {
  try {
    const r = await call();
    return r.status === "ok" ? undefined : describeFailure(r.error);
  } catch (e) {
    return describeFailure(e);
  }
}
