// Start-up notices about changes the back end undid or set aside after an earlier run was cut off.
import { commands, type RecoveredUpdate } from "../bindings";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";

/** The kept folder's own name: the back end opens it by that name inside the instance. */
export function lastComponent(folder: string): string {
  const parts = folder.split(/[\\/]+/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? folder;
}

type Kind = "info" | "warning";
interface Notice {
  kind: Kind;
  text: string;
  keptFolder?: string;
}

/** One toast's kind and wording for one recovered entry. */
export function noticeFor(entry: RecoveredUpdate): Notice {
  const name = entry.instance_name;
  const op = entry.operation;
  const out = entry.outcome;
  switch (out.kind) {
    case "restored":
      if (op.kind === "data_copy") return { kind: "info", text: translate("instance.updateRecovery.dataCopyRestored", { source: op.source, name }) };
      if (op.kind === "update") return { kind: "info", text: translate("instance.updateRecovery.restored", { name }) };
      return { kind: "info", text: translate("instance.updateRecovery.unknownRestored", { name }) };
    case "incomplete": {
      const key = op.kind === "data_copy" ? "dataCopyIncomplete" : op.kind === "update" ? "incomplete" : "unknownIncomplete";
      return { kind: "warning", text: translate(`instance.updateRecovery.${key}`, { name, folder: out.folder }) };
    }
    case "kept_aside": {
      const folder = lastComponent(out.folder);
      return { kind: "info", text: translate("instance.updateRecovery.keptAside", { name, folder }), keptFolder: folder };
    }
    case "kept_in_place":
      return { kind: "warning", text: translate("instance.updateRecovery.keptInPlace", { name, folder: out.folder }) };
  }
}

/** Asks once for what the start-up recovery did and shows one toast per entry; a failure shows nothing. */
export async function showRecoveryNotices(): Promise<void> {
  const report = await commands.takeUpdateRecoveryReport().catch(() => undefined);
  if (!report || report.status !== "ok") return;
  for (const entry of report.data) {
    const n = noticeFor(entry);
    if (n.keptFolder === undefined) {
      if (n.kind === "info") toasts.info(n.text);
      else toasts.warning(n.text);
      continue;
    }
    const folder = n.keptFolder;
    toasts.actionToast(n.kind, n.text, {
      label: translate("instance.updateRecovery.openFolder"),
      run: () =>
        void commands.openKeptFolder(entry.instance_id, folder).then((r) => {
          if (r.status === "error") toasts.warning(translate("instance.updateRecovery.openFolderFailed"), [describeFailure(r.error)]);
        }),
    });
  }
}
