// Opening the skin editor from anywhere: who it is for, what it starts with, and who hears back.
import { writable } from "svelte/store";
import type { Account } from "../backend";
import type { CapeInfo, SkinVariant } from "../bindings";

export interface SkinEditorRequest {
  account?: Account;
  capes?: CapeInfo[];
  skin?: string;
  variant: SkinVariant;
  onApplied?: (png: string, variant: SkinVariant) => void;
  onClosed?: () => void;
}

export const skinEditorRequest = writable<SkinEditorRequest | undefined>(undefined);

export function openSkinEditor(request: SkinEditorRequest) {
  skinEditorRequest.set(request);
}
