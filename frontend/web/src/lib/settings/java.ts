// The Java rows of Settings → Game and the choices of the Java path field.
import type { DetectedJava, JavaDefault, JavaReport } from "../bindings";
import type { Translate } from "../i18n/catalogue";

/** A Java path field's status line; a tone colours it where the verdict calls for care. */
export type JavaStatus = string | { text: string; tone: "success" | "warning" };

/** The majors installed instances need together with the saved rows', without duplicates, highest first. */
export function javaRows(required: number[], saved: JavaDefault[] | undefined): number[] {
  return [...new Set([...required, ...(saved ?? []).map((r) => r.major)])].sort((a, b) => b - a);
}

const kindOf = (j: DetectedJava, required: number | null) =>
  required === null || j.major === required ? 0 : j.major !== null && j.major < required ? 2 : 1;

/** Detected Java in list order: the required major, then others not too old, then too old; each by major, highest first. */
export function orderDetected(list: DetectedJava[], required: number | null): DetectedJava[] {
  return [...list].sort((a, b) => kindOf(a, required) - kindOf(b, required) || (b.major ?? -1) - (a.major ?? -1));
}

export const tooOld = (j: DetectedJava, required: number | null) => required !== null && j.major !== null && j.major < required;

/** "Java 17.0.9 · Eclipse Adoptium (temurin-17)", with the last folder name of its home. */
export function detectedLabel(t: Translate, j: DetectedJava, required: number | null): string {
  const base = !j.version
    ? t("instance.manage.java.detectedUnknown")
    : j.vendor
      ? t("instance.manage.java.detected", { version: j.version, vendor: j.vendor })
      : t("instance.manage.java.detectedNoVendor", { version: j.version });
  const dir = j.home.split(/[\\/]/).filter(Boolean).pop();
  const label = dir ? t("instance.manage.java.withDir", { label: base, dir }) : base;
  return tooOld(j, required) ? t("instance.manage.java.tooOldOption", { label }) : label;
}

/** A Settings row's status for its saved path's report, or for Quarnel's own Java. */
export function rowStatus(t: Translate, major: number, report: JavaReport | null | undefined): string {
  if (!report) return t("settings.general.java.rowBundled", { major });
  switch (report.verdict.kind) {
    case "matches":
      return t("settings.general.java.statusMatches", { version: report.version, major });
    case "newer":
      return report.verdict.required === 8
        ? t("settings.general.java.statusNewerLegacy", { found: report.verdict.found })
        : t("settings.general.java.statusNewer", { found: report.verdict.found, required: report.verdict.required });
    default:
      return t("instance.manage.java.requirementUnknown");
  }
}
