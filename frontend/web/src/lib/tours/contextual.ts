// Per-screen tours: each larger screen explains itself once, the first time it opens.
import { readString, remove, tourDoneKey, writeString } from "../storage/local";
import type { Anchor } from "./placement";

export interface ContextualStep {
  id: string;
  target: string;
  anchor: Anchor;
  reveal?: boolean;
}
export interface ContextualArea {
  version: string;
  steps: ContextualStep[];
}

const below = (ids: [string, string][], reveal = false): ContextualStep[] =>
  ids.map(([id, target]) => ({ id, target, anchor: "below", ...(reveal ? { reveal } : {}) }));

/** The areas, their versions (raising one shows its tour again) and the `data-tour-ctx` targets. */
export const AREAS = {
  instanceSettings: {
    version: "v1",
    steps: below([["game", "settings-game"], ["actions", "settings-actions"], ["integrity", "settings-integrity"], ["danger", "settings-danger"]], true),
  },
  logs: {
    version: "v4",
    steps: [
      { id: "threeLogSources", target: "logs-sidebar", anchor: "right" },
      { id: "diagnosis", target: "logs-diagnosis", anchor: "below" },
      { id: "displayOptions", target: "logs-toolbar", anchor: "below" },
      { id: "readCap", target: "logs-cap", anchor: "below" },
      { id: "searchNavigation", target: "logs-search", anchor: "below" },
      { id: "shareMcloGs", target: "logs-sidebar", anchor: "right" },
      { id: "crashStructuredView", target: "logs-sidebar", anchor: "right" },
    ],
  },
  modpacks: { version: "v1", steps: below([["browseVsImported", "modpacks-tabs"], ["dragAndDrop", "modpacks-dropzone"], ["searchSortFilter", "modpacks-filters"]]) },
  worlds: {
    version: "v4",
    steps: [
      { id: "worldsWithBackups", target: "worlds-list", anchor: "below" },
      { id: "importWorlds", target: "worlds-import", anchor: "below" },
      { id: "openSavesFolder", target: "worlds-open-folder", anchor: "right" },
    ],
  },
  servers: {
    version: "v2",
    steps: [
      { id: "create", target: "servers-create", anchor: "right" },
      { id: "modeSwitch", target: "servers-mode-switch", anchor: "right" },
    ],
  },
  serverManage: {
    version: "v3",
    steps: [
      { id: "startStop", target: "server-start-stop", anchor: "right" },
      ...below([["overview", "server-tab-overview"], ["addons", "server-tab-addons"], ["hosting", "server-tab-hosting"], ["toInstance", "server-to-instance"]]),
    ],
  },
  addons: {
    version: "v2",
    steps: below([["kindSwitch", "addons-kind-switch"], ["datapackLibrary", "addons-kind-switch"], ["subtabs", "addons-subtabs"], ["dropzone", "addons-dropzone"]]),
  },
  serverAddons: { version: "v1", steps: below([["kindSwitch", "server-addons-kind-switch"], ["dropzone", "server-addons-dropzone"]], true) },
  l10n: {
    version: "v1",
    steps: [
      { id: "coverage", target: "l10n-coverage", anchor: "right" },
      ...below([["search", "l10n-search"], ["actions", "l10n-actions"]]),
    ],
  },
  // The translations row sits low on the Overview, below a small window's edge.
  overview: { version: "v1", steps: below([["l10nRow", "overview-l10n"]], true) },
  deps: {
    version: "v1",
    steps: below([["cell", "deps-cell"], ["requires", "deps-requires"], ["optional", "deps-optional"], ["requiredBy", "deps-required-by"]], true),
  },
} satisfies Record<string, ContextualArea>;
export type AreaId = keyof typeof AREAS;

export const isSeen = (area: AreaId) => readString(tourDoneKey(area, AREAS[area].version)) === "1";
export const markSeen = (area: AreaId) => writeString(tourDoneKey(area, AREAS[area].version), "1");

/** A replay of the first-run tour shows every per-screen tour again. */
export function clearContextualMarks() {
  for (const area of Object.keys(AREAS) as AreaId[]) remove(tourDoneKey(area, AREAS[area].version));
}

/** Concept explanations: their paragraphs in order and their popover width. */
export const CONCEPTS = {
  instanceConcept: { paragraphs: ["body"], width: 260 },
  modConcept: { paragraphs: ["p1", "p2", "p3", "p4"], width: 320 },
  resourcePackConcept: { paragraphs: ["p1", "p2", "p3", "p4"], width: 320 },
  shaderConcept: { paragraphs: ["p1", "p2", "p3", "p4"], width: 320 },
  datapackConcept: { paragraphs: ["p1", "p2", "choose", "p3", "p4"], width: 320 },
  l10nConcept: { paragraphs: ["p1", "p2", "p3", "p4"], width: 320 },
  modpackInstance: { paragraphs: ["body"], width: 260 },
} as const;
export type ConceptId = keyof typeof CONCEPTS;
