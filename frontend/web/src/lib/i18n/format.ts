// Shared formatters for sizes, times, rates and loader names, worded by the catalogue.
import type { Translate } from "./catalogue";

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;
const TB = GB * 1024;

export function formatSize(tr: Translate, bytes: number | null | undefined): string {
  if (bytes == null || !(bytes > 0)) return "";
  if (bytes < KB) return tr("format.size.bytes", { n: Math.round(bytes) });
  if (bytes < MB) return tr("format.size.kilobytes", { n: bytes / KB });
  if (bytes < GB) return tr("format.size.megabytes", { n: bytes / MB });
  if (bytes < TB) return tr("format.size.gigabytes", { n: bytes / GB });
  return tr("format.size.terabytes", { n: bytes / TB });
}

export function formatRelativeTime(tr: Translate, timestampMs: number | null | undefined, now: number = Date.now()): string {
  if (!timestampMs) return tr("format.relativeTime.never");
  const seconds = Math.floor(Math.max(0, now - timestampMs) / 1000);
  if (seconds < 60) return tr("format.relativeTime.secondsAgo", { n: seconds });
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return tr("format.relativeTime.minutesAgo", { n: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return tr("format.relativeTime.hoursAgo", { n: hours });
  return tr("format.relativeTime.daysAgo", { n: Math.floor(hours / 24) });
}

export function formatRelativeDate(tr: Translate, timestampMs: number | null | undefined, now: number = Date.now()): string {
  if (timestampMs == null) return "";
  const hours = (now - timestampMs) / 3_600_000;
  if (hours < 24) return tr("format.relativeDate.today");
  if (hours < 48) return tr("format.relativeDate.yesterday");
  const days = Math.floor(hours / 24);
  if (days < 30) return tr("format.relativeDate.daysAgo", { n: days });
  const months = Math.floor(days / 30);
  if (months < 12) return tr("format.relativeDate.monthsAgo", { n: months });
  return tr("format.relativeDate.yearsAgo", { n: Math.floor(months / 12) });
}

export function formatDuration(tr: Translate, seconds: number | null | undefined): string {
  const s = seconds ?? 0;
  if (s < 60) return tr("format.duration.lessThanMinute");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h === 0) return tr("format.duration.minutes", { m });
  return tr("format.duration.hoursMinutes", { h, m });
}

export function formatRate(tr: Translate, bytesPerSecond: number): string {
  const r = Math.max(0, bytesPerSecond);
  if (r < KB) return tr("format.rate.bytesPerSec", { n: Math.round(r) });
  if (r < MB) return tr("format.rate.kbPerSec", { n: r / KB });
  return tr("format.rate.mbPerSec", { n: r / MB });
}

export function formatHeap(tr: Translate, megabytes: number): string {
  if (megabytes >= 1024) return tr("format.heap.gigabytes", { n: megabytes / 1024 });
  return tr("format.heap.megabytes", { n: megabytes });
}

// Servers add the plugin cores to the loaders.
const LOADERS: Record<string, string> = { vanilla: "Vanilla", fabric: "Fabric", quilt: "Quilt", forge: "Forge", neoforge: "NeoForge", paper: "Paper", purpur: "Purpur" };

export function loaderName(id: string): string {
  return LOADERS[id] ?? id;
}

/** A loader typed by a user: its display name when it is a known id, else the text unchanged. */
export function loaderNameFromInput(text: string): string {
  return LOADERS[text.trim().toLowerCase()] ?? text;
}
