// Hands files dropped on the window to the screen that takes them, and reports the rest.
import { get, writable } from "svelte/store";
import { listen, subscription } from "../ipc";
import { decide, skipLines, SKIP_TEXT, type DragHint, type DropContext, type AddonKind } from "./router";
import { layerStack } from "../widgets/layers";
import { toasts } from "../widgets/toasts";
import { translate } from "../i18n";
import { rorodozuMode } from "../app/navigation";
import { activeInstanceId, dataRootFellBack, instances } from "../app/state";

export interface DragEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

export const dragHint = writable<DragHint | undefined>(undefined);

/** Shared request values; each screen reads and clears its own. */
export const dropRequests = {
  modpack: writable<string | undefined>(undefined),
  serverImport: writable<string[] | undefined>(undefined),
  worldImport: writable<string[] | undefined>(undefined),
  modInstall: writable<string[] | undefined>(undefined),
  assetInstall: writable<{ kind: AddonKind; paths: string[] } | undefined>(undefined),
  serverContent: writable<{ kind: "mod" | "plugin" | "datapack"; paths: string[] } | undefined>(undefined),
};

/** What the screens publish for the router to read at every drag event. */
export const dropSignals = {
  modpacksOpen: writable(false),
  serverImportOpen: writable(false),
  clientTab: writable<string | undefined>(undefined),
  addonsKind: writable<AddonKind | undefined>(undefined),
  serversTab: writable<string | undefined>(undefined),
  serverAddonsKind: writable<"mod" | "plugin" | "datapack" | undefined>(undefined),
  serverCanMutate: writable(false),
  serverWorldOnlyOld: writable(false),
};

function context(): DropContext {
  const active = get(instances).find((i) => i.id === get(activeInstanceId));
  const loader = active?.loader ?? undefined;
  return {
    modalOnTop: layerStack.topModalBlocksDrops(),
    modpacksOpen: get(dropSignals.modpacksOpen),
    serverImportOpen: get(dropSignals.serverImportOpen),
    dataRootFellBack: get(dataRootFellBack),
    mode: get(rorodozuMode.mode),
    clientTab: get(dropSignals.clientTab),
    addonsKind: get(dropSignals.addonsKind),
    canInstallMods: !!active && !!loader && loader !== "vanilla",
    instanceSelected: !!active,
    serversTab: get(dropSignals.serversTab),
    serverAddonsKind: get(dropSignals.serverAddonsKind),
    serverCanMutate: get(dropSignals.serverCanMutate),
    serverWorldOnlyOld: get(dropSignals.serverWorldOnlyOld),
  };
}

export function handleDrag(e: DragEvent) {
  const paths = e.paths ?? [];
  if (e.type === "over") return;
  if (e.type === "leave" || (e.type === "enter" && paths.length === 0)) {
    dragHint.set(undefined);
    return;
  }
  const d = decide(paths, context());
  if (e.type === "enter") {
    dragHint.set({ target: d.target, adds: d.route !== undefined, notes: [...new Set(d.skipped.map((s) => translate(SKIP_TEXT[s.reason])))] });
    return;
  }
  dragHint.set(undefined);
  const r = d.route;
  if (r) {
    const t = r.target;
    if (t.kind === "modpack") dropRequests.modpack.set(r.paths[0]);
    else if (t.kind === "server-import") dropRequests.serverImport.set(r.paths);
    else if (t.kind === "client-world") dropRequests.worldImport.set(r.paths);
    else if (t.kind === "client-mods") dropRequests.modInstall.set(r.paths);
    else if (t.kind === "client-assets") dropRequests.assetInstall.set({ kind: t.addon, paths: r.paths });
    else dropRequests.serverContent.set({ kind: t.addon, paths: r.paths });
  }
  if (d.skipped.length) {
    toasts.warning(
      translate("common.dropNotAdded", { count: d.skipped.length }),
      skipLines(d.skipped).map((l) => ({ names: l.names, reason: translate(l.reasonKey) })),
    );
  }
}

/** The window shell hands its drag events on as one stream named "window-drag". */
export function startDropRouter(): () => void {
  return subscription(listen<DragEvent>("window-drag", ({ payload }) => handleDrag(payload)), "file-drop");
}
