// Pure rules of the server diagnosis banner: when it shows, its texts, the repair it offers and
// the dismissal key.
import type { Translate } from "../../i18n/catalogue";
import type { ServerDiagnosis, ServerRepairTag } from "../../bindings";

/** Pattern ids the catalogue words itself, by their text name. */
export const PATTERN_NAMES: Record<string, string> = {
  "server-client-only-mod-crash": "clientOnly",
  "server-port-in-use": "portInUse",
  "server-eula-not-accepted": "eula",
  "server-orphan-running": "orphan",
  "server-out-of-memory": "oom",
  "server-heap-too-big": "heapTooBig",
  "server-java-too-old": "javaTooOld",
  "server-corrupt-jar": "corruptJar",
  "server-mod-conflict": "modConflict",
  "server-missing-dep": "missingDep",
  "server-fabric-api-missing": "fabricApiMissing",
  "server-mixin-crash": "mixinCrash",
  "server-world-corrupt": "worldCorrupt",
  "server-session-lock": "sessionLock",
  "server-wrong-loader-mod": "wrongLoader",
  "server-disk-low": "diskLow",
  "server-crash-unknown": "crashUnknown",
};

export const serverScope = (id: string) => `server:${id}`;
/** The pattern id, a bar and the log's signature (empty without one). */
export const serverDismissKey = (d: Pick<ServerDiagnosis, "diagnosis" | "log_signature">) => `${d.diagnosis?.pattern_id ?? ""}|${d.log_signature ?? ""}`;

/** A diagnosis the banner would show, dismissals aside. */
export const hasFinding = (d: ServerDiagnosis | null | undefined, running: boolean): d is ServerDiagnosis =>
  !!d && !!d.diagnosis && d.status !== "none" && d.status !== "handled" && !running;

/** An exit code in decimal; a negative one as its 32-bit value in upper-case hex ("0xC0000005"); "?" without one. */
export function exitCodeText(code: number | null | undefined): string {
  if (code === null || code === undefined) return "?";
  if (code >= 0) return String(code);
  return `0x${(code >>> 0).toString(16).toUpperCase().padStart(8, "0")}`;
}

export interface BannerText {
  title: string;
  explanation: string;
  recommendation: string;
}

export function bannerText(tr: Translate, d: ServerDiagnosis): BannerText {
  const f = d.diagnosis!;
  const name = PATTERN_NAMES[f.pattern_id];
  if (!name) return { title: f.title, explanation: f.explanation, recommendation: f.recommendation };
  const key = `servers.diagnose.${name}`;
  return {
    title: tr(`${key}.title`),
    explanation: tr(`${key}.explanation`, name === "crashUnknown" ? { code: exitCodeText(d.exit_code) } : undefined),
    recommendation: tr(`${key}.recommendation`),
  };
}

export type Fix = { repair: ServerRepairTag; label: string; value?: number };

/** The repair button's wording and the value it applies; none for `disable_mods`. */
export function repairFix(tr: Translate, d: ServerDiagnosis): Fix | undefined {
  const repair = d.server_repair;
  switch (repair) {
    case "accept_eula": return { repair, label: tr("servers.diagnose.fix.acceptEula") };
    case "stop_orphan_and_retry": return { repair, label: tr("servers.diagnose.fix.stopOrphan"), value: d.orphan_pid ?? 0 };
    case "change_port": {
      const port = d.suggested_port ?? (d.port_in_use !== null ? d.port_in_use + 1 : 25566);
      return { repair, label: tr("servers.diagnose.fix.changePort", { port }), value: port };
    }
    case "raise_heap": {
      const mb = d.suggested_heap_mb ?? 4096;
      return { repair, label: tr("servers.diagnose.fix.raiseHeap", { mb }), value: mb };
    }
    case "lower_heap": {
      const mb = d.suggested_heap_mb ?? 2048;
      return { repair, label: tr("servers.diagnose.fix.lowerHeap", { mb }), value: mb };
    }
    case "redownload_server_jar": return { repair, label: tr("servers.diagnose.fix.redownloadJar") };
    case "install_missing_dep": return { repair, label: tr("servers.diagnose.fix.installMissingDep", { count: d.conflict_mods.length }) };
    case "remove_client_mods": return { repair, label: tr("servers.diagnose.quarantineClientMods") };
    default: return undefined;
  }
}

/** The chooser's first ticks: exactly the high-confidence findings. */
export const initialTicks = (d: Pick<ServerDiagnosis, "client_mods">) =>
  Object.fromEntries(d.client_mods.map((m) => [m.filename, m.confidence === "high"]));
