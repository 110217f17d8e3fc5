// A pack from a file or a catalogue: inspected for the picker, then imported as a serial
// operation of the operations store with its phases, file or byte progress, and the outcome toasts.
import { writable } from "svelte/store";
import { commands, type ModpackImportOutcome } from "../bindings";
import { Cancelled, operationId, operations } from "../ops/store";
import { progressChannels } from "./packProgress";
import { activateInstance, refreshInstances } from "../app/root";
import { describeFailure, translate } from "../i18n";
import type { Translate } from "../i18n/catalogue";
import { toasts, type ToastLine } from "../widgets/toasts";
import { sweepAfterImport } from "./packState";
import { fileName, importKey, type CatalogueHints, type ImportRequest, type PickerRequest } from "./picker";

/** The pack whose import picker is open. */
export const pickerRequest = writable<PickerRequest | undefined>(undefined);

/** Inspects a pack file and opens the picker on it; a failure is a toast naming the file, then why. */
export async function openPack(path: string, hints: CatalogueHints | null = null): Promise<boolean> {
  const r = await commands.modpackInspect(path).catch((error: unknown) => ({ status: "error" as const, error }));
  if (r.status !== "ok") {
    toasts.warning(translate("modpacks.tab.openFailed", { filename: fileName(path) }), [describeFailure(r.error)]);
    return false;
  }
  pickerRequest.set({ path, summary: r.data, hints });
  return true;
}

const MIB = 1024 * 1024;

/** The success toast: skipped overrides first, then jars for another loader, else plain. */
export function outcomeToast(tr: Translate, o: ModpackImportOutcome): { title: string; lines: ToastLine[] } {
  const name = o.instance.name;
  if (o.skipped_overrides.length) {
    return {
      title: tr("page.modpackImport.importedSkipped", { name, count: o.skipped_overrides.length }),
      lines: o.skipped_overrides.map((s) => tr("page.modpackImport.skippedOverrideLine", { name: fileName(s.path), mb: Math.floor(s.size / MIB) })),
    };
  }
  if (o.inert_loader_jars.length) {
    return {
      title: tr("page.modpackImport.importedInertLoader", { name, count: o.inert_loader_jars.length }),
      lines: o.inert_loader_jars.map((j) => tr("page.modpackImport.inertLoaderLine", { filename: j.filename, loader: j.detected_loader })),
    };
  }
  return { title: tr("page.modpackImport.imported", { name }), lines: [] };
}

const running = new Set<string>();

/** The import; a second one of a pack still importing does nothing. */
export async function runPackImport(req: ImportRequest, run = commands.modpackImport.bind(commands)): Promise<void> {
  const key = importKey(req);
  if (running.has(key)) return;
  running.add(key);
  const id = operationId("pack-import");
  try {
    try {
      await operations.register(id, "pack-import", {}, req.name, "serial");
    } catch (e) {
      if (e instanceof Cancelled) return;
      throw e;
    }
    const { progress, bytes } = progressChannels(id);
    const h = req.hints;
    const r = await run(req.path, req.selectedShas, true, h?.projectId ?? null, h?.source ?? null, h?.versionId ?? null, progress, bytes)
      .catch((error: unknown) => ({ status: "error" as const, error }));
    await Promise.all([progress.close(), bytes.close()]);
    // A failed import's last phase ("Done." after a partial one) would read as success.
    if (r.status !== "ok") operations.update(id, { phase: null, progress: null, rate: null });
    if (r.status === "ok") {
      operations.finish(id, "ok", r.data.details);
      const { title, lines } = outcomeToast(translate, r.data);
      const made = r.data.instance.id;
      sweepAfterImport([made]);
      toasts.actionToast("success", title, { label: translate("ops.openInstance"), run: () => void activateInstance(made) }, lines);
    } else if (typeof r.error === "object" && r.error && (r.error as { kind?: string }).kind === "modpack_partial_failure") {
      const failed = (r.error as { failed: [string, string][] }).failed;
      operations.finish(id, "partial");
      toasts.warning(translate("page.modpackImport.partialFailure", { count: failed.length }), failed.map(([path]) => fileName(path)));
    } else {
      operations.finish(id, "failed", null, r.error);
      toasts.warning(translate("page.modpackImport.failed"), [describeFailure(r.error)]);
    }
    await refreshInstances();
  } finally {
    running.delete(key);
  }
}
