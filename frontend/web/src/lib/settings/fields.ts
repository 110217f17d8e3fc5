// Small rules the settings sections share.

/**
 * A whole-number field's entry: the number when the trimmed text is an integer within the
 * bounds, else none (the field then goes back to its value and says the range).
 */
export function wholeNumber(text: string, min: number, max?: number): number | undefined {
  const s = text.trim();
  if (!/^[+-]?\d+$/.test(s)) return undefined;
  const n = Number(s);
  if (!Number.isSafeInteger(n) || n < min || (max !== undefined && n > max)) return undefined;
  return n;
}

/** The range message's key and values for a whole-number field. */
export const rangeMessage = (min: number, max?: number): [string, Record<string, number>] =>
  max === undefined ? ["common.wholeNumberMin", { min }] : ["common.wholeNumberRange", { min, max }];
