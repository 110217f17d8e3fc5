// The modpack catalogue commands this folder calls, and their records.
import { commands, type Result, type Error as AppError, type LoaderKind, type ModSource, type ModpackSort } from "../bindings";

export type { ModpackHit, ModpackProject, ModpackSearchPage, ModpackSort, ModpackVersionEntry, ResolvedImportUrl, SourceCaps } from "../bindings";

export type Answer<T> = Result<T, AppError>;

export interface SearchArgs {
  source: ModSource;
  query: string;
  page: number;
  mcVersion: string | null;
  loader: LoaderKind | null;
  sort: ModpackSort;
  pageSize: number;
}

export const modpackApi = {
  sourceCaps: commands.modpackSourceCaps,
  search: (a: SearchArgs) => commands.modpackSearch(a.source, a.query, a.page, a.mcVersion, a.loader, a.sort, a.pageSize),
  project: commands.modpackProject,
  versions: commands.modpackGetVersions,
  resolveUrl: commands.modpackResolveUrl,
  fetchToTemp: commands.modpackFetchToTemp,
};
