// What the settings dialog hands its sections: which block flashes, and jumps between blocks.
import { getContext, setContext } from "svelte";
import type { Section } from "./search";

export interface DialogContext {
  flash(): string | undefined;
  jump(anchor: string, focus: boolean): void;
  close(): void;
}
const KEY = Symbol("settings-dialog");
export const provideDialog = (ctx: DialogContext) => setContext(KEY, ctx);
export const dialog = () => getContext<DialogContext>(KEY);
export type { Section };
