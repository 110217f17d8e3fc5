// Waiting in the browser tests: on a condition, never on a guess of time. A busy 2-core machine
// runs four files at once, so the deadlines are generous; a condition that holds returns at once.

export const DEADLINE_MS = 60000;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** Resolves with `check()`'s value once it is truthy; throws `what` (or a plain timeout) past `ms`. */
export async function waitFor(check, { ms = DEADLINE_MS, every = 50, what = "the condition" } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await pause(every);
  }
}

/**
 * Runs `assertions` until they pass and returns what they return; past `ms` it throws their last
 * failure, so the message says what was wrong. For state the page saves through its queue after
 * showing it: the read comes after the save, however long the save took.
 */
export async function eventually(assertions, { ms = DEADLINE_MS, every = 50 } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      return await assertions();
    } catch (failure) {
      if (Date.now() > end) throw failure;
    }
    await pause(every);
  }
}
