// The one store every dedicated-server screen reads and changes servers through: the list, the
// live console lines, the latest diagnosis, the action in flight and the last action error.
import { derived, get, writable, type Readable } from "svelte/store";
import { commands, events, type Error as AppError, type BackupPolicy, type JavaChoice, type ServerCore, type ServerDiagnosis, type ServerWithStatus, type UploadAuth, type UploadConfig } from "../../bindings";
import { subscription, type UnlistenFn } from "../../ipc";
import { rorodozuMode } from "../../app/navigation";
import { translate } from "../../i18n";
import { toasts } from "../../widgets/toasts";
import { operationId, operations } from "../../ops/store";
import { serverInstallMissingDep, serverModsCall, serverQuarantineClientMods } from "./api";
import { createConsoleBuffer, listStatus } from "./logic";
import { endPhase, type UploadState } from "./upload";

export type ServerAction = "start" | "stop" | "restart";
type Outcome<T = null> = { ok: true; data: T } | { ok: false; error: AppError | unknown };

async function run<T>(call: () => Promise<{ status: "ok"; data: T } | { status: "error"; error: AppError }>): Promise<Outcome<T>> {
  try {
    const r = await call();
    return r.status === "ok" ? { ok: true, data: r.data } : { ok: false, error: r.error };
  } catch (error) {
    return { ok: false, error };
  }
}

const without = <V>(map: Record<string, V>, id: string) => {
  const next = { ...map };
  delete next[id];
  return next;
};

export function createServerStore() {
  const list = writable<ServerWithStatus[]>([]);
  const listLoading = writable(false);
  const listError = writable<unknown>(undefined);
  const firstLoadDone = writable(false);
  const consoleLines = writable<Record<string, string[]>>({});
  const diagnoses = writable<Record<string, ServerDiagnosis | null>>({});
  const inFlight = writable<Record<string, ServerAction>>({});
  const actionErrors = writable<Record<string, unknown>>({});
  const killing = writable<Set<string>>(new Set());
  const uploads = writable<Record<string, UploadState>>({});
  const buffer = createConsoleBuffer((lines) => consoleLines.set(lines));

  async function refresh() {
    listLoading.set(true);
    const r = await run(() => commands.serverList());
    listLoading.set(false);
    firstLoadDone.set(true);
    if (!r.ok) {
      listError.set(r.error);
      return false;
    }
    listError.set(undefined);
    list.set(r.data);
    rorodozuMode.reconcile(r.data.map((s) => s.id));
    return true;
  }

  async function diagnose(id: string) {
    const r = await run(() => commands.serverDiagnose(id));
    if (r.ok) diagnoses.update((d) => ({ ...d, [id]: r.data }));
    return r;
  }
  const dropDiagnosis = (id: string) => diagnoses.update((d) => without(d, id));

  async function act(id: string, action: ServerAction): Promise<boolean> {
    if (get(inFlight)[id]) return false;
    inFlight.update((m) => ({ ...m, [id]: action }));
    actionErrors.update((m) => without(m, id));
    const call = { start: commands.serverStart, stop: commands.serverStop, restart: commands.serverRestart }[action];
    const r = await run<unknown>(() => call(id));
    inFlight.update((m) => without(m, id));
    if (!r.ok) {
      actionErrors.update((m) => ({ ...m, [id]: r.error }));
      if (action === "start") void diagnose(id);
      return false;
    }
    await refresh();
    return true;
  }

  async function forceStop(id: string) {
    if (get(killing).has(id)) return false;
    killing.update((s) => new Set(s).add(id));
    actionErrors.update((m) => without(m, id));
    const r = await run(() => commands.serverKill(id));
    killing.update((s) => {
      const next = new Set(s);
      next.delete(id);
      return next;
    });
    const quiet = !r.ok && (r.error as AppError | undefined)?.kind === "server_not_running";
    if (r.ok || quiet) {
      await refresh();
      return true;
    }
    actionErrors.update((m) => ({ ...m, [id]: r.error }));
    return false;
  }

  /** A repair: success drops the stored diagnosis. */
  async function repair(id: string, call: () => Promise<{ status: "ok"; data: null } | { status: "error"; error: AppError }>) {
    const r = await run(call);
    if (r.ok) dropDiagnosis(id);
    return r;
  }

  const replaceRow = (row: ServerWithStatus) => list.update((rows) => rows.map((s) => (s.id === row.id ? row : s)));

  async function remove(id: string) {
    const r = await run(() => commands.serverDelete(id));
    if (!r.ok) return r;
    list.update((rows) => rows.filter((s) => s.id !== id));
    inFlight.update((m) => without(m, id));
    actionErrors.update((m) => without(m, id));
    dropDiagnosis(id);
    buffer.clear(id);
    rorodozuMode.reconcile(get(list).map((s) => s.id));
    if (r.data.linked_folder) toasts.info(translate("servers.deleteLinkKept", { path: r.data.linked_folder }));
    if (!r.data.password_cleared) toasts.warning(translate("page.servers.deletePasswordLeft"), r.data.details ? [r.data.details] : []);
    return r;
  }

  const setUpload = (id: string, edit: (u: UploadState | undefined) => UploadState) => uploads.update((m) => ({ ...m, [id]: edit(m[id]) }));

  /**
   * An upload of a server (a fresh one or a resume): it outlives the tab, fed by the progress
   * events; it ends `done`, `cancelled` (a cancel or an untrusted host key) or `error`.
   */
  // The upload also shows among the running operations, under its server.
  const uploadOps = new Map<string, string>();

  async function upload(id: string, acceptNewHostKey: boolean, skipWorlds: boolean, password: string | null, resume: boolean) {
    uploads.update((m) => ({ ...m, [id]: { phase: "uploading", filesDone: 0, filesTotal: 0, bytesDone: 0, bytesTotal: 0, currentFile: "", startedMs: Date.now() } }));
    const op = operationId("server-upload");
    uploadOps.set(id, op);
    void operations.register(op, "server-upload", { serverId: id }, get(list).find((s) => s.id === id)?.name ?? id, "concurrent");
    const r = await run(() => commands.serverUpload(id, acceptNewHostKey, skipWorlds, password, resume));
    uploadOps.delete(id);
    if (r.ok) {
      setUpload(id, (u) => ({ ...u!, phase: "done", error: undefined }));
      operations.finish(op, "ok");
    } else {
      const phase = endPhase((r.error as AppError | undefined)?.kind);
      setUpload(id, (u) => ({ ...u!, phase, error: phase === "error" ? r.error : undefined }));
      operations.finish(op, phase === "error" ? "failed" : "cancelled", null, r.error);
    }
    await refresh();
    return r;
  }

  /** Subscribes to the server events and loads the list once; called when the frame starts. */
  function start(): UnlistenFn {
    const stops = [
      subscription(events.serverLogLine.listen(({ payload: p }) => buffer.push(p.server_id, p.line)), "servers"),
      subscription(events.serverSpawned.listen(({ payload: p }) => {
        dropDiagnosis(p.server_id);
        void refresh();
      }), "servers"),
      subscription(events.serverExited.listen(({ payload: p }) => {
        void refresh();
        if (p.code !== 0) void diagnose(p.server_id);
      }), "servers"),
      subscription(events.serverUploadProgress.listen(({ payload: p }) => {
        // Events and answers travel apart, so a run's last events can come after its answer:
        // they must not show the ended upload running again.
        const known = get(uploads)[p.server_id];
        if (known && known.phase !== "uploading") return;
        setUpload(p.server_id, (u) => ({
          phase: "uploading", startedMs: u?.startedMs ?? Date.now(), filesDone: p.files_done, filesTotal: p.files_total,
          bytesDone: p.bytes_done ?? 0, bytesTotal: p.bytes_total ?? 0, currentFile: p.current_file,
        }));
        const op = uploadOps.get(p.server_id);
        if (op && p.bytes_total > 0) operations.update(op, { progress: { current: p.bytes_done, total: p.bytes_total, unit: "bytes" } });
      }), "servers"),
    ];
    void refresh();
    return () => stops.forEach((s) => s());
  }

  return {
    list: list as Readable<ServerWithStatus[]>,
    listLoading: listLoading as Readable<boolean>,
    listError: listError as Readable<unknown>,
    firstLoadDone: firstLoadDone as Readable<boolean>,
    consoleLines: consoleLines as Readable<Record<string, string[]>>,
    diagnoses: diagnoses as Readable<Record<string, ServerDiagnosis | null>>,
    inFlight: inFlight as Readable<Record<string, ServerAction>>,
    actionErrors: actionErrors as Readable<Record<string, unknown>>,
    killing: killing as Readable<Set<string>>,
    uploads: uploads as Readable<Record<string, UploadState>>,
    anyUploading: derived(uploads, (m) => Object.values(m).some((u) => u.phase === "uploading")),
    navStatus: derived(list, (rows) => listStatus(rows)),
    start,
    refresh,
    diagnose,
    startServer: (id: string) => act(id, "start"),
    stopServer: (id: string) => act(id, "stop"),
    restartServer: (id: string) => act(id, "restart"),
    forceStop,
    clearActionError: (id: string) => actionErrors.update((m) => without(m, id)),
    clearConsole: (id: string) => buffer.clear(id),
    acceptEula: (id: string) => repair(id, () => commands.serverAcceptEula(id)),
    stopOrphan: (id: string, pid: number) => repair(id, () => commands.serverStopOrphan(id, pid)),
    raiseHeap: (id: string, mb: number) => repair(id, () => commands.serverRaiseHeap(id, mb)),
    lowerHeap: (id: string, mb: number) => repair(id, () => commands.serverLowerHeap(id, mb)),
    changePort: (id: string, port: number) => repair(id, () => commands.serverChangePort(id, port)),
    redownloadJar: (id: string) => repair(id, () => commands.serverRedownloadJar(id)),
    disableMods: (id: string, filenames: string[], logSignature: string | null) => repair(id, () => serverModsCall("server_disable_mods", id, filenames, logSignature)),
    removeMods: (id: string, filenames: string[], logSignature: string | null) => repair(id, () => serverModsCall("server_remove_mods", id, filenames, logSignature)),
    installMissingDep: (id: string, modIds: string[]) => run(() => serverInstallMissingDep(id, modIds)),
    quarantineClientMods: (id: string) => run(() => serverQuarantineClientMods(id)),
    upload,
    cancelUpload: (id: string) => run(() => commands.serverCancelUpload(id)),
    resumeState: (id: string) => run(() => commands.serverUploadResumeState(id)),
    preflight: (id: string, acceptNewHostKey: boolean, skipWorlds: boolean) => run(() => commands.serverUploadPreflight(id, acceptNewHostKey, skipWorlds)),
    hostKeyPreview: (id: string) => run(() => commands.serverHostKeyPreview(id)),
    getUploadAuth: (id: string) => run(() => commands.serverGetUploadAuth(id)),
    setUploadAuth: (id: string, auth: UploadAuth) => run(() => commands.serverSetUploadAuth(id, auth)),
    setUploadConfig: (id: string, config: UploadConfig, password: string | null) => run(() => commands.serverSetUploadConfig(id, config, password)),
    exportZip: (id: string, destPath: string) => run(() => commands.serverExportZip(id, destPath)),
    backupList: (id: string) => run(() => commands.serverBackupList(id)),
    backupCreate: (id: string) => run(() => commands.serverBackupCreate(id)),
    backupRestore: (id: string, fileName: string) => run(() => commands.serverBackupRestore(id, fileName)),
    backupDelete: (id: string, fileName: string) => run(() => commands.serverBackupDelete(id, fileName)),
    backupPolicyGet: (id: string) => run(() => commands.serverBackupPolicyGet(id)),
    backupPolicySet: (id: string, policy: BackupPolicy) => run(() => commands.serverBackupPolicySet(id, policy)),
    async rename(id: string, name: string) {
      const r = await run(() => commands.serverRename(id, name));
      if (r.ok) replaceRow(r.data);
      return r;
    },
    async updateRuntimeConfig(id: string, heap: number, args: string) {
      const r = await run(() => commands.serverUpdateRuntimeConfig(id, heap, args));
      if (r.ok) replaceRow(r.data);
      return r;
    },
    async setJava(id: string, choice: JavaChoice | null) {
      const r = await run(() => commands.serverSetJava(id, choice));
      if (r.ok) replaceRow(r.data.server);
      return r;
    },
    switchCore: (id: string, target: ServerCore) => run(() => commands.serverSwitchCore(id, target)),
    remove,
    sendCommand: (id: string, line: string) => run(() => commands.serverSendCommand(id, line)),
    listLogs: (id: string) => run(() => commands.serverListLogs(id)),
    readLog: (id: string, name: string) => run(() => commands.serverReadLog(id, name)),
    openLogsFolder: (id: string) => run(() => commands.serverOpenLogsFolder(id)),
    openFolder: (id: string) => run(() => commands.serverOpenFolder(id)),
    readProperties: (id: string) => run(() => commands.serverReadProperties(id)),
    writeProperties: (id: string, raw: string) => run(() => commands.serverWriteProperties(id, raw)),
    async connectivity(id: string) {
      const r = await run(() => commands.serverConnectivity(id));
      return r.ok ? r.data : undefined;
    },
    async firewallStatus(id: string) {
      const r = await run(() => commands.serverFirewallStatus(id));
      return r.ok ? r.data : undefined;
    },
    async publicAddress(id: string) {
      const r = await run(() => commands.serverPublicAddress(id));
      return r.ok ? r.data : undefined;
    },
    addFirewallRule: (id: string) => run(() => commands.serverFirewallAddRule(id)),
  };
}

export const serverStore = createServerStore();
