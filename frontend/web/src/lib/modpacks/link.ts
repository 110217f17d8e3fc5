// The link dialog's steps: a link typed or handed over, looked up once at a time; an answer that
// comes after the dialog closed opens nothing.
import { get, writable } from "svelte/store";
import type { Answer, ResolvedImportUrl } from "./api";

export type LinkState =
  | { phase: "editing"; url: string; fromOutside: boolean; error?: unknown }
  | { phase: "resolving"; url: string; fromOutside: boolean };

export const canContinue = (s: LinkState) => s.phase === "editing" && s.url.trim() !== "";

export function createLinkDialog(resolve: (url: string) => Promise<Answer<ResolvedImportUrl>>, start: { url?: string; fromOutside?: boolean } = {}) {
  const state = writable<LinkState>({ phase: "editing", url: start.url ?? "", fromOutside: !!start.fromOutside });
  let closed = false;
  return {
    subscribe: state.subscribe,
    edit(url: string) {
      const s = get(state);
      if (s.phase === "editing") state.set({ phase: "editing", url, fromOutside: s.fromOutside });
    },
    /** The pack the link names, or nothing when it failed (the dialog then says why) or was closed. */
    async submit(): Promise<ResolvedImportUrl | undefined> {
      const s = get(state);
      if (!canContinue(s)) return undefined;
      state.set({ phase: "resolving", url: s.url, fromOutside: s.fromOutside });
      const r = await resolve(s.url.trim()).catch((e: unknown) => ({ status: "error" as const, error: e }));
      if (closed) return undefined;
      if (r.status === "ok") return r.data;
      state.set({ phase: "editing", url: s.url, fromOutside: s.fromOutside, error: r.error });
      return undefined;
    },
    close() {
      closed = true;
    },
  };
}
