// The explanation level decides which wording every tour and explanation uses.
import type { ExplanationLevel } from "../bindings";

/** "advanced" uses a key as it is; "basic" uses the key with "Basic" appended. */
export const levelKey = (key: string, level: ExplanationLevel) => (level === "basic" ? `${key}Basic` : key);
