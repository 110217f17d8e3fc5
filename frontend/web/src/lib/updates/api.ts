// The update commands this folder calls.
import { commands } from "../bindings";

export type { ModUpdateCheck, ModUpdateState, StoredUpdateCheck } from "../bindings";
export const { modsCheckUpdates, modsLastUpdateCheck, modsUpdateOne } = commands;
