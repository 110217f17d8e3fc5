// The "default" Java option of instance and server settings: what following Settings means now.
import type { JavaDefault } from "../bindings";

export type Tr = (key: string, values?: Record<string, unknown>) => string;

export interface JavaDefaultWords {
  label: string;
  /** None when no Settings row applies: the screen says what Quarnel's Java means for it. */
  status: string | undefined;
  pinnedLabel: string;
  pinnedStatus: string;
}

/**
 * `major`: the Java major the version needs (none while unknown); `rows`: the Settings rows (none
 * while they could not be read).
 */
export function javaDefaultWords(t: Tr, subject: "instance" | "server", major: number | null, rows: JavaDefault[] | null): JavaDefaultWords {
  const Subject = subject === "instance" ? "Instance" : "Server";
  const row = major !== null && rows ? rows.find((r) => r.major === major) : undefined;
  let label: string;
  let status: string | undefined;
  if (major === null) {
    label = t("java.default.label");
    status = t(`java.default.statusUnknown${Subject}`);
  } else if (!rows) {
    label = t("java.default.label");
    status = t("java.default.statusUnread", { major });
  } else if (row) {
    label = t("java.default.labelSettings", { major });
    status = t("java.default.statusSettings", { major, path: row.path });
  } else {
    label = t("java.default.labelQuarnel");
    status = undefined;
  }
  return { label, status, pinnedLabel: t("java.default.pinnedLabel"), pinnedStatus: t(`java.default.pinnedStatus${Subject}`) };
}
