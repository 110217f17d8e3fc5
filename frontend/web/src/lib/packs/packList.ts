// The installed packs list's rows and what its bulk actions may do with them.
import { writable } from "svelte/store";
import type { AssetListing, AssetUpdateCheck, InstalledAsset, ModVersion } from "../bindings";

export type PackKind = "resource_pack" | "shader";

export type PackRow =
  | { key: string; type: "file"; file: InstalledAsset; latest: ModVersion | null }
  | { key: string; type: "folder"; name: string };

/** Files first in registry order, then the unpacked folders; an update known for a file rides along. */
export function packRows(listing: AssetListing, checks: AssetUpdateCheck[] | null): PackRow[] {
  const latest = new Map<string, ModVersion>();
  for (const c of checks ?? []) if (c.state.kind === "update_available") latest.set(c.filename, c.state.latest);
  return [
    ...listing.files.map((file) => ({ key: `file:${file.filename}`, type: "file" as const, file, latest: latest.get(file.filename) ?? null })),
    ...(listing.folders ?? []).map((name) => ({ key: `folder:${name}`, type: "folder" as const, name })),
  ];
}

export const rowName = (r: PackRow) => (r.type === "file" ? r.file.name : r.name);
export const rowFilename = (r: PackRow) => (r.type === "file" ? r.file.filename : r.name);

/** Whether the launcher can download the pack again; everything else goes to the recycle bin. */
export const fromCatalogue = (r: PackRow) => r.type === "file" && (r.file.source === "modrinth" || r.file.source === "curseforge");

/** Whether the update check has anything to ask about. */
export const anyCheckable = (rows: PackRow[]) => rows.some((r) => r.type === "file" && !!r.file.source && !!r.file.project_id);

/** Bumped after every change of an instance's packs, so the browse view can refresh its marks. */
export const assetListChanged = writable<{ instanceId: string; kind: PackKind; at: number } | undefined>(undefined);
