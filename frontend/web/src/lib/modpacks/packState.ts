// The open pack drawer and the pack update run as an operation of the operations store, beside
// the update-status store and the pack statuses (kept in packChecks).
import { writable } from "svelte/store";
import type { InstanceWithStatus, ModpackProgress } from "../bindings";
import { refreshInstances } from "../app/root";
import { Cancelled, operationId, operations } from "../ops/store";
import { describeFailure } from "../i18n";
import { progressChannels } from "./packProgress";
import { packApi } from "./packApi";
import { createUpdateController } from "./packUpdate";
import { packUpdates, readPackStatus } from "./packChecks";

export { packStatuses, packUpdates, readPackStatus, sweepAfterImport, sweepAfterRefresh, sweepAtStart } from "./packChecks";

/** The instance whose pack drawer is open. */
export const packDrawer = writable<string | undefined>(undefined);

/** The pack update as a serial operation of the instance, with file or byte progress. */
export async function runPackUpdate(instance: InstanceWithStatus, staged: string, versionId: string, backupWorlds: boolean, onPhase: (m: ModpackProgress) => void) {
  const id = operationId("pack-update");
  try {
    await operations.register(id, "pack-update", { instanceId: instance.id }, instance.name, "serial");
  } catch (e) {
    // Taken out of the queue by the user: no failure to show.
    if (e instanceof Cancelled) return { status: "error" as const, error: null as never };
    throw e;
  }
  const { progress, bytes } = progressChannels(id, onPhase);
  const r = await packApi.applyUpdate(instance.id, staged, versionId, backupWorlds, progress, bytes).catch((error: unknown) => ({ status: "error" as const, error: error as never }));
  await Promise.all([progress.close(), bytes.close()]);
  if (r.status === "ok") operations.finish(id, "ok", r.data.details);
  else {
    operations.update(id, { phase: null, progress: null, rate: null });
    operations.finish(id, "failed", null, r.error);
  }
  return r;
}

/** A controller wired to the back end; after a committed update the instance is checked again. */
export const newUpdateController = () =>
  createUpdateController({
    fetch: packApi.fetchToTemp,
    compute: packApi.computeUpdate,
    worlds: packApi.worldNames,
    apply: runPackUpdate,
    describe: describeFailure,
    async applied(instanceId) {
      packUpdates.drop(instanceId);
      void packUpdates.sweep([instanceId], true);
      void readPackStatus(instanceId);
      await refreshInstances();
    },
  });
