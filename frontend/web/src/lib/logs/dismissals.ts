// Dismissed diagnosis banners, shared by the log and server banners: one dismissal key per
// scope ("log:<instance>", "server:<id>"), kept in local storage. A new failure has another key,
// so it shows again.
import { writable } from "svelte/store";
import { KEYS, readJson, writeString } from "../storage/local";

const isMap = (v: unknown): v is Record<string, string> =>
  typeof v === "object" && v !== null && !Array.isArray(v) && Object.values(v).every((x) => typeof x === "string");

function createDismissals() {
  const store = writable<Record<string, string>>(readJson(KEYS.diagnosisDismissed, {}, isMap));
  const change = (edit: (m: Record<string, string>) => void) =>
    store.update((m) => {
      const next = { ...m };
      edit(next);
      writeString(KEYS.diagnosisDismissed, JSON.stringify(next));
      return next;
    });
  return {
    subscribe: store.subscribe,
    dismiss: (scope: string, key: string) => change((m) => void (m[scope] = key)),
    restore: (scope: string) => change((m) => void delete m[scope]),
  };
}
export const dismissals = createDismissals();

export const logScope = (instanceId: string) => `log:${instanceId}`;
/** The log banner's key: the log's signature, else the pattern id. */
export const logDismissKey = (d: { signature: string | null; diagnosis: { pattern_id: string } | null }) => d.signature ?? d.diagnosis?.pattern_id ?? "";
export const isDismissed = (map: Record<string, string>, scope: string, key: string) => map[scope] === key;
