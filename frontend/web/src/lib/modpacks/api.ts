// The modpack catalogue commands this folder calls, typed as they travel; the bindings do not
// carry them yet.
import { wrapResult, invoke } from "../ipc";
import type { Error as AppError, GalleryImage, LoaderKind, ModSource } from "../bindings";

export type ModpackSort = "relevance" | "downloads" | "newest" | "updated";

export interface SourceCaps {
  needs_api_key: boolean;
  supports_server_filter: boolean;
  can_export: boolean;
}

export interface ModpackHit {
  project_id: string;
  slug: string;
  title: string;
  description: string;
  icon_url: string | null;
  downloads: number;
  latest_mc_version: string | null;
  supported_loaders: LoaderKind[];
  source: ModSource;
  distribution_allowed: boolean | null;
  author: string | null;
}

export interface ModpackSearchPage {
  hits: ModpackHit[];
  total: number;
  offset: number;
  limit: number;
}

export interface ModpackProject {
  body_html: string;
  gallery: GalleryImage[];
  website_url: string | null;
}

export interface ModpackVersionEntry {
  id: string;
  name: string;
  version_number: string;
  game_versions: string[];
  loaders: string[];
  date_published: string;
}

export interface ResolvedImportUrl {
  hit: ModpackHit;
  version_id: string | null;
}

export type Answer<T> = { status: "ok"; data: T } | { status: "error"; error: AppError };
const call = <T>(name: string, args: Record<string, unknown>) => wrapResult<T, AppError>(invoke<T>(name, args)) as Promise<Answer<T>>;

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
  sourceCaps: (source: ModSource) => call<SourceCaps>("modpack_source_caps", { source }),
  search: (a: SearchArgs) => call<ModpackSearchPage>("modpack_search", { ...a }),
  project: (source: ModSource, projectId: string) => call<ModpackProject>("modpack_project", { source, projectId }),
  versions: (source: ModSource, projectId: string) => call<ModpackVersionEntry[]>("modpack_get_versions", { source, projectId }),
  fetchToTemp: (source: ModSource, projectId: string, versionId: string) => call<string>("modpack_fetch_to_temp", { source, projectId, versionId }),
  resolveUrl: (url: string) => call<ResolvedImportUrl>("modpack_resolve_url", { url }),
};
