// The log commands the viewer and the banner call, with their wire types. The screens import
// only from here, so moving to the generated bindings changes this one file.
import { invoke } from "../ipc";
import type { CleanupResult, Error as AppError, LoaderKind, ModSource, ModSummary, Result, VersionRef } from "../bindings";

export type { CleanupResult };
export type LogSource = "game" | "crash" | "game_console" | "rorodozu";
export interface LogFileMeta {
  path: string;
  name: string;
  source: LogSource;
  size_bytes: number;
  modified_unix_ms: number;
}
export type RepairKind =
  | "raise_heap" | "reinstall_loader" | "redownload_mod" | "resolve_conflict" | "install_missing_mods" | "disable_blocking_mods"
  | "remove_client_server_mods" | "install_fix_mod";
export interface Diagnosis {
  pattern_id: string;
  title: string;
  explanation: string;
  recommendation: string;
  matched_excerpt: string;
  repair: RepairKind | null;
}
export type DiagnosisStatus = "none" | "actionable" | "advisory" | "handled";
export interface LatestDiagnosis {
  status: DiagnosisStatus;
  diagnosis: Diagnosis | null;
  path: string | null;
  signature: string | null;
}
export type AnnotateSide = "client" | "server";
export interface AnnotateResult {
  annotations: { line: number; pattern_id: string }[];
  patterns: { id: string; title: string; explanation: string; recommendation: string }[];
}
export interface ConflictCandidate {
  sha1: string;
  name: string;
  compat_flagged: boolean;
  swap_target: VersionRef | null;
  swap_version_label: string | null;
}
export interface BlockingMod {
  mod_id: string;
  sha1: string;
  name: string;
  breaks: string[];
  source: ModSource | null;
  project_id: string | null;
}
export interface ResolvedCandidate {
  target: VersionRef;
  display: ModSummary;
  version_label: string;
}
export interface ResolvedMod {
  cited: { id: string; version: string | null; kind: "missing" | "version_mismatch" };
  tier: { tier: "exact"; candidate: ResolvedCandidate } | { tier: "fuzzy"; candidates: ResolvedCandidate[] } | { tier: "unresolved" };
}
export type RepairPlan =
  | { kind: "raise_heap"; from_mb: number; to_mb: number }
  | { kind: "reinstall_loader"; loader: LoaderKind }
  | { kind: "redownload_mod"; old_sha1: string; filename: string; target: VersionRef }
  | { kind: "resolve_conflict"; candidates: ConflictCandidate[] }
  | { kind: "install_missing_mods"; mods: ResolvedMod[] }
  | { kind: "disable_blocking_mods"; mods: BlockingMod[] }
  | { kind: "install_fix_mod"; title: string; source: ModSource; slug: string; version_label: string | null; install: VersionRef | null };
export type RepairChoice =
  | { kind: "raise_heap"; to_mb: number }
  | { kind: "reinstall_loader" }
  | { kind: "reinstall"; old_sha1: string; target: VersionRef }
  | { kind: "disable_mod"; sha1: string }
  | { kind: "install_fix_mod"; source: ModSource; project_id: string; version_id: string };

async function call<T>(name: string, args: Record<string, unknown>): Promise<Result<T, AppError>> {
  try {
    return { status: "ok", data: await invoke<T>(name, args) };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as AppError };
  }
}

export const logCommands = {
  listLogFiles: (instanceId: string) => call<LogFileMeta[]>("list_log_files", { instanceId }),
  readLogFile: (path: string, maxBytes: number) => call<string>("read_log_file", { path, maxBytes }),
  deleteLogFile: (path: string) => call<null>("delete_log_file", { path }),
  applyLogRetention: (instanceId: string) => call<CleanupResult>("apply_log_retention", { instanceId }),
  clearOldLogs: (instanceId: string) => call<CleanupResult>("clear_old_logs", { instanceId }),
  openLogFolder: (path: string) => call<null>("open_log_folder", { path }),
  diagnoseLog: (instanceId: string, path: string) => call<Diagnosis | null>("diagnose_log", { instanceId, path }),
  diagnoseLatest: (instanceId: string) => call<LatestDiagnosis>("diagnose_latest", { instanceId }),
  buildRepairPlan: (instanceId: string, path: string) => call<RepairPlan | null>("build_repair_plan", { instanceId, path }),
  executeRepair: (instanceId: string, choice: RepairChoice) => call<null>("execute_repair", { instanceId, choice }),
  annotateLogFile: (path: string, maxBytes: number, side: AnnotateSide) => call<AnnotateResult>("annotate_log_file", { path, maxBytes, side }),
  annotateLogText: (text: string, side: AnnotateSide) => call<AnnotateResult>("annotate_log_text", { text, side }),
  shareLogToMclogs: (content: string) => call<string>("share_log_to_mclogs", { content }),
};
