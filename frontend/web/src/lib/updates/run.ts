// Updating mods one after another through the install runner; a build not listed for the
// instance is asked about once and retried.
import type { CommandResult } from "../ipc";
import type { Error as AppError, InstallSummary, ModVersion } from "../bindings";
import type { RunRequest } from "../catalogue/runner";
import type { InstanceFacts } from "../catalogue/install";
import { previousKept, type Available, type UpdateOutcome } from "./updates";

export interface UpdateDeps {
  updateOne(instanceId: string, oldSha1: string, target: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>>;
  run(req: RunRequest<InstallSummary, AppError>): Promise<CommandResult<InstallSummary, AppError>>;
  askOffPlatform(name: string, version: ModVersion, instance: InstanceFacts): Promise<boolean>;
  describe(e: AppError): string;
}

let queue: Promise<unknown> = Promise.resolve();

/** Updates the given mods in turn; attempts of the whole page never overlap. */
export function updateMods(deps: UpdateDeps, instance: InstanceFacts, items: Available[]): Promise<UpdateOutcome[]> {
  const mine = queue.then(async () => {
    const out: UpdateOutcome[] = [];
    for (const item of items) out.push(await updateOne(deps, instance, item));
    return out;
  });
  queue = mine.catch(() => undefined);
  return mine;
}

async function updateOne(deps: UpdateDeps, instance: InstanceFacts, item: Available): Promise<UpdateOutcome> {
  const target = item.state.target;
  let allowOffPlatform = false;
  for (;;) {
    const r = await deps.run({
      kind: "mod-update",
      instanceId: instance.id,
      title: item.name,
      projects: [target.project_id, ...target.deps.flatMap((d) => ("project_id" in d && typeof d.project_id === "string" ? [d.project_id] : []))],
      run: () => deps.updateOne(instance.id, item.sha1, target, allowOffPlatform),
      details: (s) => s.details,
    });
    if (r.status === "ok") return { sha1: item.sha1, name: item.name, ok: true, installed: r.data.installed_dependencies };
    if (r.error.kind === "mod_version_not_for_instance" && !allowOffPlatform && (await deps.askOffPlatform(item.name, target, instance))) {
      allowOffPlatform = true;
      continue;
    }
    return { sha1: item.sha1, name: item.name, ok: false, reason: deps.describe(r.error), kept: previousKept(r.error) };
  }
}
