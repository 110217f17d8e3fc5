// The version-fix commands this screen calls.
import { commands } from "../bindings";

export type { ChangeDirection, PlannedVersion, ProviderChange, VersionFixPlan } from "../bindings";
export const { modsPlanVersionFix, modsUpdateOne } = commands;
