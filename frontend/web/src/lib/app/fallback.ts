// The words of the data-folder fallback banner and what it disables.
type Tr = (key: string, values?: Record<string, unknown>) => string;

const REASONS: Record<string, string> = {
  root_missing: "rootMissing",
  root_not_writable: "rootNotWritable",
  root_unknown: "rootUnknown",
  pointer_unreadable: "pointerUnusable",
  pointer_corrupt: "pointerUnusable",
};

/** The banner text for a fallback reason; a fallback without a reason counts as a missing folder. */
export function fallbackText(t: Tr, reason: string | undefined, path: string): string {
  const key = REASONS[reason ?? "root_missing"] ?? "rootMissing";
  return `${t(`page.dataRootFallback.reason.${key}`, { path })} ${t("page.dataRootFallback.temporary")}`;
}
