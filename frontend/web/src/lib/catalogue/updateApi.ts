// Updating an installed mod in place: the one place the catalogue screens reach the command.
import { commands } from "../bindings";

/** Replaces the installed file `oldSha1` by the build `target`, with its new dependencies. */
export const modsUpdateOne = commands.modsUpdateOne;
