// The words of the errors instance dialogs show; any other kind uses the general wording.
import type { Error as CommandError } from "../bindings";

type Tr = (key: string, values?: Record<string, unknown>) => string;

export function instanceErrorText(e: CommandError, t: Tr, general: (e: CommandError) => string): string {
  const f = e as unknown as Record<string, unknown>;
  switch (e.kind) {
    case "instance_name_empty": return t("instance.error.nameEmpty");
    case "instance_name_too_long": return t("instance.error.nameTooLong", { actual: f.actual, max: f.max });
    case "instance_dir_name_empty": return t("instance.error.dirNameEmpty");
    case "instance_dir_name_taken": return t("instance.error.dirNameTaken", { name: f.name });
    case "instance_dir_name_reserved": return t("instance.error.dirNameReserved", { name: f.name });
    case "instance_dir_locked": return t("instance.error.dirLocked", { name: f.name });
    case "path_not_launchable": return t("instance.error.pathNotLaunchable");
    default: return general(e);
  }
}

/** A thrown or returned failure of any shape, worded as above when it is a command error. */
export function instanceFailureText(failure: unknown, t: Tr, general: (e: unknown) => string): string {
  return failure && typeof failure === "object" && "kind" in failure
    ? instanceErrorText(failure as CommandError, t, general)
    : general(failure);
}
