// Pure rules of the Hosting and Backups tabs: the target form's checks, which secret leaves the
// form, the upload button's wording, the rate estimate and the backup interval.
import type { Translate } from "../../i18n/catalogue";
import { formatRate, formatSize } from "../../i18n/format";
import type { UploadAuthMethod } from "../../bindings";

export interface TargetForm {
  host: string;
  port: number | string;
  user: string;
  remotePath: string;
  method: UploadAuthMethod;
  keyPath: string;
}

/** A whole number from 1 to 65535; the field may hold text while typed. */
export function validPort(port: number | string): boolean {
  const n = typeof port === "number" ? port : String(port).trim() === "" ? NaN : Number(port);
  return Number.isInteger(n) && n >= 1 && n <= 65535;
}

export type FormProblem = "host" | "user" | "keyPath" | "port";

/** The form's unmet checks, in the order the fields read. */
export function formProblems(f: TargetForm): FormProblem[] {
  const out: FormProblem[] = [];
  if (!f.host.trim()) out.push("host");
  if (!validPort(f.port)) out.push("port");
  if (!f.user.trim()) out.push("user");
  if (f.method === "key" && !f.keyPath.trim()) out.push("keyPath");
  return out;
}

/** The secret stored with Save: the typed text when "Save password" is ticked, else nothing. */
export const secretToStore = (field: string, save: boolean): string | null => (save && field !== "" ? field : null);
/** The secret sent with an upload: the typed text when it is not stored, else nothing (the stored one is used). */
export const secretToSend = (field: string, save: boolean): string | null => (!save && field !== "" ? field : null);

/** With the password method, nothing stored and nothing typed, there is no password to upload with. */
export const passwordMissing = (method: UploadAuthMethod, field: string, stored: boolean | null): boolean =>
  method === "password" && field === "" && stored !== true;

export interface UploadState {
  phase: "uploading" | "done" | "error" | "cancelled";
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  currentFile: string;
  startedMs: number;
  error?: unknown;
}

export interface Estimate {
  bytesDone: number;
  speed: number;
  remaining: number | null;
  samples: { bytes: number; time: number }[];
  refreshedAt: number;
}

export const emptyEstimate = (): Estimate => ({ bytesDone: 0, speed: 0, remaining: null, samples: [], refreshedAt: -Infinity });

const REFRESH_MS = 1000;
const MAX_SAMPLES = 30;
const WEIGHT = 0.3;

/**
 * The next estimate for `bytes` of `total` at `now`: refreshed at most once a second, a sample
 * only when the bytes moved, the speed an exponential average over the samples' pairs.
 */
export function nextEstimate(e: Estimate, bytes: number, total: number, now: number): Estimate {
  if (now - e.refreshedAt < REFRESH_MS) return e;
  const last = e.samples[e.samples.length - 1];
  if (last && last.bytes === bytes) return e;
  const samples = [...e.samples, { bytes, time: now }].slice(-MAX_SAMPLES);
  let speed: number | undefined;
  for (let i = 1; i < samples.length; i++) {
    const dt = samples[i].time - samples[i - 1].time;
    if (dt <= 0) continue;
    const rate = ((samples[i].bytes - samples[i - 1].bytes) / dt) * 1000;
    speed = speed === undefined ? rate : WEIGHT * rate + (1 - WEIGHT) * speed;
  }
  const s = Math.max(0, speed ?? 0);
  return { bytesDone: bytes, speed: s, remaining: s > 0 ? Math.max(0, total - bytes) / s : null, samples, refreshedAt: now };
}

/** "m:ss", or "--:--" without an estimate. */
export function formatEta(seconds: number | null): string {
  if (seconds === null || !Number.isFinite(seconds)) return "--:--";
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The upload button's label. */
export function uploadLabel(tr: Translate, u: UploadState | undefined, e: Estimate): string {
  if (u?.phase === "uploading" && u.bytesTotal > 0) {
    return tr("servers.hosting.uploadingBytes", {
      done: formatSize(tr, u.bytesDone) || "0 B", total: formatSize(tr, u.bytesTotal), rate: formatRate(tr, e.speed), eta: formatEta(e.remaining),
    });
  }
  if (u?.phase === "uploading") return tr("servers.hosting.uploading", { done: u.filesDone, total: u.filesTotal });
  return tr("servers.hosting.upload");
}

/** A whole percentage of bytes sent; 0 without a total. */
export const uploadPercent = (u: Pick<UploadState, "bytesDone" | "bytesTotal">) =>
  u.bytesTotal > 0 ? Math.min(100, Math.round((u.bytesDone / u.bytesTotal) * 100)) : 0;

/** The stored interval: a whole number of minutes, at least 1. */
export const storedInterval = (minutes: number) => Math.max(1, Math.round(Number.isFinite(minutes) ? minutes : 1));

/** How an upload's error ends it: cancelled (no text) for a cancel or an untrusted key. */
export const endPhase = (kind: string | undefined): "cancelled" | "error" =>
  kind === "upload_cancelled" || kind === "sftp_host_key_mismatch" ? "cancelled" : "error";
