// What the page root does about updates once the settings have loaded: the What's new notice
// after an update, then the start-up check and the automatic updates.
import type { UpdateInfo } from "../bindings";
import type { CommandResult } from "../ipc";
import { anySection, pickWhatsNew, type ChangelogEntry } from "./changelog";
import type { Notices, UpdateStore } from "./install";

export const WHATS_NEW_TTL_MS = 8000;
export const AVAILABLE_TTL_MS = 5000;

export interface WhatsNewDeps {
  usable(): Promise<boolean>;
  version(): Promise<string>;
  seen: string | null | undefined;
  entries: ChangelogEntry[];
  markSeen(version: string): Promise<unknown>;
  loadTranslation(): void;
  open(entries: ChangelogEntry[]): void;
  notices: Notices;
  tr(key: string, values?: Record<string, unknown>): string;
}

/** After an update, a notice that opens the new versions' notes; a first start records the version silently. */
export async function whatsNewCheck(deps: WhatsNewDeps): Promise<void> {
  if (!(await deps.usable())) return;
  const running = await deps.version();
  const picked = pickWhatsNew(deps.entries, running, deps.seen);
  const record = () => void deps.markSeen(running).catch(() => undefined);
  if (!anySection(picked)) {
    if (deps.seen !== running) record();
    return;
  }
  record();
  deps.loadTranslation();
  deps.notices.actionToast("info", deps.tr("page.whatsNew.toast", { version: running }), { label: deps.tr("page.whatsNew.actionLabel"), run: () => deps.open(picked) }, [], {
    ttlMs: WHATS_NEW_TTL_MS,
  });
}

export interface StartCheckDeps {
  /** The data location's first load, and whether this is a recovery session. */
  location(): Promise<{ recovery: boolean }>;
  settings(): { startup: boolean; auto: boolean };
  dismissed: string | null | undefined;
  startScheduler(): void;
  state: UpdateStore;
  check(): Promise<CommandResult<UpdateInfo>>;
  dismiss(version: string): Promise<CommandResult<string | null>>;
  install(): void;
  notices: Notices;
  tr(key: string, values?: Record<string, unknown>): string;
}

/** The start-up check: the scheduler, and without automatic updates a notice for a new release. */
export async function startCheck(deps: StartCheckDeps): Promise<void> {
  const { recovery } = await deps.location();
  const s = deps.settings();
  if (!s.startup || recovery) return;
  deps.startScheduler();
  if (s.auto) return;
  const r = await deps.check().catch(() => undefined);
  if (!r || r.status !== "ok" || !r.data.available || r.data.latest === deps.dismissed) return;
  const info = r.data;
  deps.state.patch({ known: info });
  const dismiss = async () => {
    const saved = await deps.dismiss(info.latest).catch(() => undefined);
    if (!saved || saved.status !== "ok") deps.notices.warning(deps.tr("page.update.dismissFailed"));
  };
  deps.notices.actionToast(
    "info",
    deps.tr("page.update.available", { version: info.latest }),
    { label: deps.tr("page.update.actionLabel"), run: deps.install },
    [deps.tr("page.update.currentVersion", { version: info.current })],
    { secondary: { label: deps.tr("settings.general.updates.skip"), run: () => void dismiss() }, ttlMs: AVAILABLE_TTL_MS },
  );
}
