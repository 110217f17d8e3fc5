// Questions that, while open, keep a closing screen's tour from counting as seen: the close
// confirmation and (when it arrives) the What's new dialog.
import { get } from "svelte/store";
import { closeQuestion } from "../app/state";

export const openBlockers = () => get(closeQuestion) !== undefined;
