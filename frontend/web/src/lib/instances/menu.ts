// The instance actions menu: which items an instance gets, in which groups, and why an item is off.
import type { MenuItem } from "../widgets/Menu.svelte";
import { isActive, type Operation } from "../ops/store";

type Tr = (key: string, values?: Record<string, unknown>) => string;

export interface MenuHandlers {
  makeActive?: () => void;
  rename?: () => void;
  clone?: () => void;
  createShortcut?: () => void;
  translations?: () => void;
  exportPack?: () => void;
  openFolder?: () => void;
  openModsFolder?: () => void;
  remove?: () => void;
}

export interface MenuSubject {
  id: string;
  loader: string;
  active: boolean;
  running: boolean;
  busy: boolean;
  onlyInstance: boolean;
  shortcutsSupported: boolean;
}

/** The menu's items; an item without a handler is left out, and so is an empty group. */
export function instanceMenu(subject: MenuSubject, t: Tr, prefix: string, on: MenuHandlers): MenuItem[] {
  const modded = subject.loader !== "vanilla";
  const item = (key: string, label: string, action: (() => void) | undefined, extra: Partial<MenuItem> = {}) =>
    action ? [{ label, action, testId: `${prefix}-${key}`, ...extra } as MenuItem] : [];
  const deleteReason = subject.running
    ? t("instance.manage.runningBlocked")
    : subject.busy
      ? t("instance.settings.busyBlocked")
      : subject.onlyInstance
        ? t("instance.menu.reasonLast")
        : undefined;
  const groups: MenuItem[][] = [
    [
      ...(subject.active ? [] : item("make-active", t("instance.menu.makeActive"), on.makeActive)),
      ...item("rename", t("instance.menu.rename"), on.rename),
    ],
    [
      ...item("clone-instance", t("instance.manage.cloneBtn"), on.clone,
        subject.running ? { disabled: true, disabledReason: t("instance.manage.runningBlocked") } : {}),
      ...(subject.shortcutsSupported ? item("create-shortcut", t("instance.menu.createShortcut"), on.createShortcut) : []),
      ...item("translations", t("instance.manage.translationsBtn"), on.translations),
      ...(modded ? item("export", t("page.overview.exportModpack"), on.exportPack) : []),
    ],
    [
      ...item("open-folder", t("instance.menu.openFolder"), on.openFolder),
      ...(modded ? item("open-mods-folder", t("instance.menu.openModsFolder"), on.openModsFolder) : []),
    ],
    item("delete", t("instance.manage.deleteBtn"), on.remove, {
      danger: true,
      ...(deleteReason ? { disabled: true, disabledReason: deleteReason } : {}),
    }),
  ];
  const out: MenuItem[] = [];
  for (const group of groups.filter((g) => g.length > 0)) {
    group[0] = { ...group[0], separatorBefore: out.length > 0 };
    out.push(...group);
  }
  return out;
}

/**
 * Whether an operation works on the instance (queued ones too: a clone waiting its turn still
 * reads the source), or a launch or install of it is under way.
 */
export function instanceBusy(id: string, ops: Operation[], launching: Record<string, unknown>): boolean {
  return !!launching[id] || ops.some((o) => isActive(o) && o.scope.instanceId === id);
}

/** The letter of the avatar tile: the first code point of the trimmed name, upper-cased. */
export function avatarLetter(name: string): string {
  const first = [...name.trimStart()][0];
  return first ? first.toUpperCase() : "?";
}

/** The palette key of the tile: the pack's source when it has one, else the loader. */
export function avatarPalette(loader: string, source: string | null | undefined): string {
  return source || loader || "vanilla";
}
