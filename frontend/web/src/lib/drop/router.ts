// Decides which screen takes files dropped on the window, and why the others are skipped.

export type AddonKind = "mod" | "resource_pack" | "shader" | "datapack" | "plugin";
export interface DropContext {
  modalOnTop: boolean;
  modpacksOpen: boolean;
  serverImportOpen: boolean;
  dataRootFellBack: boolean;
  mode: "client" | "servers";
  clientTab: string | undefined;
  addonsKind: AddonKind | undefined;
  canInstallMods: boolean;
  instanceSelected: boolean;
  serversTab: string | undefined;
  serverAddonsKind: "mod" | "plugin" | "datapack" | undefined;
  serverCanMutate: boolean;
  /** The stopped server's world has only level.dat_old: datapacks wait until a start restores it. */
  serverWorldOnlyOld: boolean;
}
export type Target =
  | { kind: "modpack" }
  | { kind: "server-import" }
  | { kind: "client-world" }
  | { kind: "client-mods" }
  | { kind: "client-assets"; addon: AddonKind }
  | { kind: "server-content"; addon: "mod" | "plugin" | "datapack" };
export type SkipReason =
  | "nowhere" | "modal" | "no_instance" | "no_mod_loader" | "server_running" | "world_only_old" | "data_root" | "only_mods" | "only_plugins"
  | "only_resource_packs" | "only_shaders" | "only_datapacks" | "only_modpacks" | "one_modpack" | "one_server";

export const SKIP_TEXT: Record<SkipReason, string> = {
  nowhere: "common.dropSkip.nowhere",
  modal: "common.dropSkip.modal",
  no_instance: "common.dropSkip.noInstance",
  // The mods drop zone of such an instance says the same in place.
  no_mod_loader: "mods.browse.dropzoneDisabled",
  server_running: "servers.mods.stopToManage",
  world_only_old: "servers.datapacks.blockedOnlyOld",
  data_root: "page.dataRootFallback.createDisabledReason",
  only_mods: "common.dropSkip.onlyMods",
  only_plugins: "common.dropSkip.onlyPlugins",
  only_resource_packs: "common.dropSkip.onlyResourcePacks",
  only_shaders: "common.dropSkip.onlyShaders",
  only_datapacks: "common.dropSkip.onlyDatapacks",
  only_modpacks: "common.dropSkip.onlyModpacks",
  one_modpack: "common.dropSkip.oneModpack",
  one_server: "common.dropSkip.oneServer",
};

export interface Decision {
  target: Target | undefined;
  route: { target: Target; paths: string[] } | undefined;
  skipped: { path: string; reason: SkipReason }[];
}

export function findHost(c: DropContext): Target | undefined {
  if (c.modalOnTop) return undefined;
  if (c.modpacksOpen) return { kind: "modpack" };
  if (c.mode === "servers") {
    if (c.serverImportOpen) return { kind: "server-import" };
    if (c.serversTab === "addons" && c.serverAddonsKind) return { kind: "server-content", addon: c.serverAddonsKind };
    return undefined;
  }
  if (c.clientTab === "worlds") return { kind: "client-world" };
  if (c.clientTab !== "mod_browser") return undefined;
  if (c.addonsKind === "mod") return { kind: "client-mods" };
  if (c.addonsKind === "plugin" || !c.addonsKind) return undefined;
  return { kind: "client-assets", addon: c.addonsKind };
}

function blocking(t: Target, c: DropContext): SkipReason | undefined {
  switch (t.kind) {
    case "modpack":
      return c.dataRootFellBack ? "data_root" : undefined;
    case "server-content":
      if (c.serverCanMutate) return undefined;
      return c.serverWorldOnlyOld ? "world_only_old" : "server_running";
    case "client-world":
      if (!c.instanceSelected) return "no_instance";
      return c.dataRootFellBack ? "data_root" : undefined;
    case "client-mods":
      return c.canInstallMods ? undefined : "no_mod_loader";
    case "client-assets":
      return c.instanceSelected ? undefined : "no_instance";
    default:
      return undefined;
  }
}

const ends = (path: string, ...exts: string[]) => exts.some((e) => path.toLowerCase().endsWith(e));

/** Whether the host takes the file, and the reason when it does not. */
function takes(t: Target, path: string): SkipReason | undefined {
  switch (t.kind) {
    case "modpack":
      return ends(path, ".mrpack", ".zip") ? undefined : "only_modpacks";
    case "client-mods":
      return ends(path, ".jar") ? undefined : "only_mods";
    case "client-assets":
      if (ends(path, ".zip")) return undefined;
      return t.addon === "shader" ? "only_shaders" : t.addon === "datapack" ? "only_datapacks" : "only_resource_packs";
    case "server-content":
      if (t.addon === "datapack") return ends(path, ".zip") ? undefined : "only_datapacks";
      return ends(path, ".jar") ? undefined : t.addon === "plugin" ? "only_plugins" : "only_mods";
    default:
      return undefined;
  }
}

export function decide(paths: string[], c: DropContext): Decision {
  const target = findHost(c);
  if (!target) return { target, route: undefined, skipped: paths.map((path) => ({ path, reason: c.modalOnTop ? "modal" : "nowhere" })) };
  const block = blocking(target, c);
  if (block) return { target, route: undefined, skipped: paths.map((path) => ({ path, reason: block })) };
  const taken: string[] = [];
  const skipped: Decision["skipped"] = [];
  for (const path of paths) {
    const reason = takes(target, path);
    if (reason) skipped.push({ path, reason });
    else taken.push(path);
  }
  if (taken.length === 0) return { target, route: undefined, skipped };
  if (target.kind === "modpack" || target.kind === "server-import") {
    const one = target.kind === "modpack" ? "one_modpack" : "one_server";
    for (const path of taken.slice(1)) skipped.push({ path, reason: one });
    return { target, route: { target, paths: taken.slice(0, 1) }, skipped };
  }
  return { target, route: { target, paths: taken }, skipped };
}

export const baseName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

/** One line per reason: the names of the files it skipped over the reason's text key. */
export function skipLines(skipped: Decision["skipped"]): { names: string; reasonKey: string }[] {
  const groups = new Map<SkipReason, string[]>();
  for (const s of skipped) groups.set(s.reason, [...(groups.get(s.reason) ?? []), baseName(s.path)]);
  return [...groups.entries()].map(([reason, names]) => ({ names: names.join(", "), reasonKey: SKIP_TEXT[reason] }));
}

export interface DragHint {
  target: Target | undefined;
  adds: boolean;
  notes: string[];
}

const sameTarget = (a: Target, b: Target) =>
  a.kind === b.kind && ("addon" in a ? a.addon : undefined) === ("addon" in b ? b.addon : undefined);

/** The part of a drag hint a drop area shows: only a hint for its own target, never while disabled. */
export function hintFor(hint: DragHint | undefined, own: Target, disabled: boolean): DragHint | undefined {
  if (disabled || !hint?.target || !sameTarget(hint.target, own)) return undefined;
  return hint;
}
