// Words every application error from its `kind` and fields.
import type { Translate, Values } from "./catalogue";
import { loaderName } from "./format";

type Err = { kind: string; [field: string]: any };

const ORDINARY = new Set(
  `account_not_set addon_entry_is_link already_running auth_cancelled auth_failed auth_pending_approval backup_corrupt
  backup_not_found changelog_unsupported content_update_unfinished cosmetic_image_invalid data_location_busy
  data_location_unavailable datapack_invalid datapack_legacy_case_name datapack_too_large datapacks_unsupported_version
  forge_installer_corrupted forge_installer_unverifiable forge_mappings_missing forge_maven_metadata_parse_failed
  forge_no_build_for forge_patcher_failed forge_processor_output_mismatch forge_promotions_unavailable
  forge_unsupported_processor hash_mismatch host_not_allowed import_instance_unreadable import_no_provenance
  import_source_missing import_source_unrecognized import_unsupported_loader import_url_invalid
  import_url_unsupported_source instance_busy instance_dir_locked instance_dir_name_empty instance_dir_name_reserved
  instance_dir_name_taken instance_name_empty instance_name_too_long instance_not_found io java_settings_unreadable
  java_spawn l10n_format_too_old l10n_format_unknown l10n_lang_invalid l10n_namespace_invalid l10n_prefill_busy
  l10n_prefill_key_missing l10n_share_bundle_invalid l10n_share_dest_reserved l10n_share_nothing_to_export
  l10n_share_prefill_active l10n_translation_invalid last_instance level_dat_parse loader_builds_not_offered
  loader_unavailable loader_versions_unreadable log_config_unavailable managed_java_missing mc_logs_upload mc_version_required
  mc_version_unchecked mc_version_unlisted mod_version_not_for_instance modpack_bundled_no_url
  modpack_cf_distribution_disabled modpack_download_host_not_allowed modpack_export_failed modpack_format_unknown
  modpack_instance_creation_failed modpack_invalid_archive modpack_manifest_invalid modpack_mod_distribution_disabled
  modpack_no_files_selected modpack_overrides_path_escape modpack_overrides_too_large modpack_partial_failure
  modpack_sha1_unavailable modpack_unsupported_loader modpack_unsupported_manifest_version mods_already_installed
  mods_cache_io mods_decode mods_dependency_unresolvable mods_distribution_disabled mods_filename_conflict
  mods_instance_path mods_not_found mods_platform_unreachable mods_platform_unsupported mods_sha1_mismatch
  mods_sha1_unavailable mods_unsafe_filename no_version_selected offline_name_invalid playtime_io
  quick_play_address_invalid saved_server_list_changed saved_server_name_invalid screenshot_not_found
  screenshot_path_invalid server_already_running server_content_busy server_content_stale server_core_unsupported
  server_eula_not_accepted server_file_invalid server_import_invalid_archive server_import_not_a_server
  server_import_staging_expired server_import_too_large server_import_unsupported_source server_installer_failed
  server_invalid_property server_jar_unavailable server_loader_ambiguous server_maintenance_in_progress
  server_mod_required_by_other server_name_invalid server_not_running server_saved_mc_version_missing
  server_saved_mc_version_unknown server_spawn_failed server_tree_busy server_upload_in_progress
  server_world_not_created server_world_only_old servers_dat_parse settings_sync_ask_game_closed
  settings_sync_game_running sftp_auth_failed sftp_connect_failed sftp_host_key_mismatch sftp_transfer_failed
  skin_library transfer_failed transfer_invalid_selection transfer_rollback_incomplete tray_io unknown_version
  unsupported_platform update_check_failed update_host_unset update_install_failed update_verification_failed upload_cancelled
  upload_not_configured vanilla_tweaks_build_failed vanilla_tweaks_bundle_too_large vanilla_tweaks_unavailable
  window_io world_import_invalid_archive world_import_not_a_world world_import_partial_left world_import_too_large
  world_import_unsupported_source world_in_use world_level_dat_missing world_level_dat_only_old
  world_migrate_instance_running world_name_unresolvable world_not_found world_path_invalid
  world_recover_target_occupied world_restore_stranded`.split(/\s+/),
);

const WITH_DETAILS = new Set(
  `auth_failed backup_corrupt cosmetic_image_invalid forge_installer_corrupted forge_maven_metadata_parse_failed
  forge_patcher_failed forge_processor_output_mismatch import_instance_unreadable io java_settings_unreadable java_spawn
  mc_logs_upload modpack_export_failed modpack_instance_creation_failed modpack_invalid_archive modpack_manifest_invalid
  mods_cache_io mods_decode mods_instance_path playtime_io server_import_invalid_archive server_installer_failed
  server_spawn_failed sftp_connect_failed sftp_transfer_failed skin_library tray_io update_check_failed
  update_install_failed update_verification_failed window_io world_import_invalid_archive`.split(/\s+/),
);

const MB = 1_048_576;
const DETAILS_LIMIT = 120;

export const camel = (s: string) => s.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

export function isAppError(value: unknown): value is Err {
  return typeof value === "object" && value !== null && typeof (value as Err).kind === "string";
}

const listText = (items: unknown) => (Array.isArray(items) && items.length ? items.join(", ") : "—");

/** Numbers as plain digits: a status, a port or a size is never grouped. */
function plainValues(err: Err): Values {
  const out: Values = {};
  for (const [k, v] of Object.entries(err)) {
    if (k === "kind") continue;
    out[camel(k)] = typeof v === "number" ? String(v) : v;
  }
  return out;
}

export function makeErrorWording(tr: Translate) {
  function appendDetails(message: string, details: unknown): string {
    const text = typeof details === "string" ? details : "";
    if (text === "") return message;
    const points = [...text];
    if (points.length <= DETAILS_LIMIT) return `${message}: ${text}`;
    return `${message}: ${points.slice(0, DETAILS_LIMIT).join("")}… (${tr("errors.ioTruncatedHint")})`;
  }

  function hostOf(url: string): string {
    try {
      const host = new URL(url).hostname;
      return host || url;
    } catch {
      return url;
    }
  }

  function networkFailureText(url: string, failure: Err | undefined): string {
    const host = hostOf(String(url ?? ""));
    const k = (name: string, extra: Values = {}) => tr(`errors.networkFailure.${name}`, { host, ...extra });
    switch (failure?.kind) {
      case "unreachable":
        return ["127.0.0.1", "localhost", "[::1]", "::1"].includes(host) ? k("unreachableLocal") : k("unreachable");
      case "timeout":
      case "tls":
      case "interrupted":
      case "other":
        return k(failure.kind);
      case "bad_response":
        return k("badResponse");
      case "http_status": {
        const status = Number(failure.status);
        const s = { status: String(failure.status) };
        if (status === 429) return k("rateLimited", s);
        if (status === 404) return k("notFound", s);
        if (status >= 500 && status <= 599) return k("serverError", s);
        if (status >= 400 && status <= 499) return k("refused", s);
        return k("unexpectedStatus", s);
      }
      default:
        return k("other");
    }
  }

  /** The first non-blank line, trimmed and cut at 120 code points; no hint. */
  function firstLine(details: unknown): string {
    const line = String(details ?? "").split(/\r?\n/).map((l) => l.trim()).find((l) => l !== "") ?? "";
    const points = [...line];
    return points.length > DETAILS_LIMIT ? points.slice(0, DETAILS_LIMIT).join("") + "…" : line;
  }

  function javaReasonText(reason: Err | undefined): string {
    switch (reason?.kind) {
      case "not_found":
        return tr("errors.javaUnusableReason.notFound");
      case "unreadable":
        return tr("errors.javaUnusableReason.unreadable", { details: firstLine(reason.details) });
      case "not_java":
        return tr("errors.javaUnusableReason.notJava");
      case "probe_failed":
        return tr("errors.javaUnusableReason.probeFailed", { details: firstLine(reason.details) });
      case "too_old":
        return tr("errors.javaUnusableReason.tooOld", { found: String(reason.found), required: String(reason.required) });
      case "wrong_arch":
        return tr("errors.javaUnusableReason.wrongArch", { found: reason.found, expected: reason.expected });
      default:
        return JSON.stringify(reason);
    }
  }

  function providerName(provider: string): string {
    const known: Record<string, string> = {
      anthropic: "providerAnthropic",
      gemini: "providerGemini",
      groq: "providerGroq",
      local: "providerLocal",
    };
    return known[provider] ? tr(`settings.aiTranslation.${known[provider]}`) : provider;
  }

  /** The AI provider's failure; `request` is "requestRun" for a run, "requestTest" for the key test. */
  function providerText(provider: string, status: number, request: "requestRun" | "requestTest" = "requestRun"): string {
    const key =
      status === 401 || status === 403 ? "rejectedKey"
      : status === 404 ? "unknownModel"
      : status === 429 ? "rateLimited"
      : status >= 500 && status <= 599 ? "providerTrouble"
      : status === 0 ? "unreadable"
      : "other";
    const values = { name: providerName(provider), request: tr(`errors.l10nPrefillProvider.${request}`), status: String(status) };
    return `${tr(`errors.l10nPrefillProvider.${key}`, values)} ${tr("errors.l10nPrefillProvider.logsTail")}`;
  }

  const SYNC_REASON: Record<string, string> = { damaged: "damaged", no_access: "noAccess", not_found: "notFound", other: "other" };
  const SYNC_KINDS = ["servers", "history", "hotbars", "options"];

  function syncFileText(file: string, kind: string | null): string {
    if ((file === "game" || file === "shared") && kind && SYNC_KINDS.includes(kind)) return tr(`errors.settingsSyncFile.${file}.${kind}`);
    if (file === "settings") return tr("errors.settingsSyncFile.settings");
    return tr("errors.settingsSyncFile.records");
  }

  function settingsSyncDetail(file: string | null, kind: string | null, reason: string): string {
    const reasonText = tr(`errors.settingsSyncReason.${SYNC_REASON[reason] ?? "other"}`);
    if (!file) return tr("errors.settingsSyncDetailNoFile", { reason: reasonText });
    return tr("errors.settingsSyncDetail", { file: syncFileText(file, kind), reason: reasonText });
  }

  /** What the user can do next about a sync failure; only a damaged file has a repair. */
  function settingsSyncNext(file: string | null, kind: string | null, reason: string): string {
    if (reason === "damaged") {
      if (file === "shared") return tr("errors.settingsSyncNext.sharedDamaged");
      if (file === "game") return tr(kind === "options" ? "errors.settingsSyncNext.gameDamagedOptions" : "errors.settingsSyncNext.gameDamaged");
      if (file === "records") return tr("errors.settingsSyncNext.recordsDamaged");
    }
    return tr("errors.settingsSyncNext.retry");
  }

  const AUTH_STAGES: Record<string, string> = {
    open_browser: "openBrowser", microsoft_authorize: "microsoftAuthorize", microsoft_token: "microsoftToken", xbox_live: "xboxLive",
    xsts: "xsts", mc_services: "mcServices", refresh: "refresh", cosmetics: "cosmetics", launch: "launch",
  };
  const PICKED_FILE: Record<string, string> = { missing: "missing", not_a_file: "notAFile", not_an_archive: "notAnArchive", unreadable: "unreadable" };
  const BUNDLE_REASONS = ["not_a_zip", "no_metadata", "metadata_too_large", "schema_invalid", "schema_too_new", "lang_invalid", "too_many_namespaces", "too_many_entries"];
  const DATAPACK_REASON: Record<string, string> = { not_a_zip: "notAZip", is_a_resource_pack: "isAResourcePack", not_a_pack: "notAPack" };

  function ordinary(e: Err): string {
    // A build without a Microsoft application id reached no step at all; its details are for the log.
    if (e.kind === "auth_failed" && e.stage === "not_configured") return tr("errors.authNotConfigured");
    const v = plainValues(e);
    switch (e.kind) {
      case "offline_name_invalid": {
        const r: Record<string, string> = { too_short: "offlineNameTooShort", too_long: "offlineNameTooLong", invalid_chars: "offlineNameInvalidChars" };
        v.reason = r[e.reason] ? tr(`page.accounts.${r[e.reason]}`) : String(e.reason);
        break;
      }
      case "loader_unavailable":
      case "loader_builds_not_offered":
      case "loader_versions_unreadable":
        v.loader = loaderName(e.loader);
        break;
      case "mod_version_not_for_instance":
        v.versionMc = listText(e.version_mc);
        v.versionLoaders = listText((e.version_loaders ?? []).map(loaderName));
        v.instanceLoader = loaderName(e.instance_loader);
        break;
      case "modpack_partial_failure":
        v.count = Array.isArray(e.failed) ? e.failed.length : 0;
        break;
      case "world_migrate_instance_running":
        v.name = e.instance_name;
        v.role = tr(e.role === "source" ? "worlds.migrate.role.source" : "worlds.migrate.role.target");
        break;
      case "transfer_failed":
      case "log_config_unavailable":
        v.cause = describeError(e.cause);
        break;
      case "server_loader_ambiguous":
        v.candidates = listText(e.candidates);
        break;
      case "mods_decode":
        // A zip refused as a resource pack: the player's own file, said for what it lacks.
        if (e.source === "resource pack") return tr("errors.resourcePackInvalid");
        break;
      case "datapack_invalid":
        v.reason = DATAPACK_REASON[e.reason] ? tr(`errors.datapackInvalidReason.${DATAPACK_REASON[e.reason]}`) : String(e.reason);
        break;
      case "datapack_too_large":
      case "vanilla_tweaks_bundle_too_large":
        v.sizeMb = String(Math.ceil((Number(e.size_bytes) || 0) / MB));
        v.limitMb = String(Math.floor((Number(e.limit_bytes) || 0) / MB));
        break;
      case "l10n_translation_invalid": {
        const r = e.reason ?? {};
        const name = { unsupported_specifier: "unsupportedSpecifier", dangling_percent: "danglingPercent", index_out_of_range: "indexOutOfRange" }[r.kind as string];
        v.reason = name ? tr(`errors.l10nTranslationInvalidReason.${name}`, plainValues(r)) : JSON.stringify(r);
        break;
      }
      case "l10n_share_bundle_invalid": {
        const r = e.error ?? {};
        v.reason = BUNDLE_REASONS.includes(r.kind) ? tr(`errors.l10nShareBundleReason.${camel(r.kind)}`, plainValues(r)) : JSON.stringify(r);
        break;
      }
      case "import_instance_unreadable":
        v.launcher = e.rorodozu;
        break;
      case "auth_failed": {
        // The stage is a step's internal name; the player reads the step in words.
        const step = AUTH_STAGES[String(e.stage)] ?? "other";
        v.stage = tr(`errors.authFailedStage.${step}`);
        break;
      }
    }
    const message = tr(`errors.${camel(e.kind)}`, v);
    if (WITH_DETAILS.has(e.kind)) return appendDetails(message, e.details);
    if (e.kind === "servers_dat_parse" || e.kind === "level_dat_parse") return appendDetails(message, e.reason);
    return message;
  }

  function composite(e: Err): string | undefined {
    switch (e.kind) {
      case "network":
      case "mods_network":
        return networkFailureText(e.url, e.failure);
      case "consented_channel_disabled": {
        const label =
          e.channel === "server_ping" ? tr("settings.general.serverPing.label")
          : e.channel === "ai_translation" ? tr("settings.aiTranslation.label")
          : tr("errors.consentedChannelGeneric");
        return tr("errors.consentedChannelDisabled", { channel: label });
      }
      case "java_unusable": {
        const origin = e.origin ?? {};
        const key = origin.kind === "default" ? "javaUnusableDefault" : origin.kind === "server" ? "javaUnusableServer" : "javaUnusable";
        return tr(`errors.${key}`, { path: e.path, major: String(origin.major ?? ""), reason: javaReasonText(e.reason) });
      }
      case "client_jar_invalid":
        return tr(e.missing ? "errors.clientJarMissing" : "errors.clientJarDamaged", { mc: e.mc_version });
      case "jre_unavailable": {
        const r = e.reason ?? {};
        const reason =
          r.kind === "download" ? describeError(r.cause)
          : r.kind === "unsupported_platform" ? tr("errors.jreUnavailableReason.unsupportedPlatform", { os: r.os, arch: r.arch })
          : r.kind === "unknown_component" ? tr("errors.jreUnavailableReason.unknownComponent", { id: r.id })
          : JSON.stringify(r);
        const key = e.stage === "game_runtime" ? "errors.jreUnavailable" : "errors.jreUnavailableInstaller";
        return tr(key, { major: String(e.major), reason });
      }
      case "keyring": {
        const op = ["read", "write", "delete"].includes(e.op) ? e.op : "read";
        return appendDetails(tr(`errors.keyring.${op}`), e.details);
      }
      case "path_not_launchable":
        return tr(e.data_root ? "errors.pathNotLaunchableDataRoot" : "errors.pathNotLaunchableInstance");
      case "mods_platform_auth":
        return tr(e.kind_detail === "invalid" ? "errors.modsPlatformAuthInvalid" : "errors.modsPlatformAuthMissing");
      case "modpack_update_rolled_back": {
        const head = e.file_name == null ? tr("errors.modpackUpdateRolledBackRecord") : tr("errors.modpackUpdateRolledBack", { file: e.file_name });
        return `${head}. ${describeError(e.cause)}`;
      }
      case "content_update_rollback_incomplete":
        return `${tr("errors.contentUpdateRollbackIncomplete", { folder: e.folder })}. ${describeError(e.cause)}`;
      case "world_migrate_partial_left":
        return tr(e.only_copy ? "errors.worldMigrateOnlyCopyParked" : "errors.worldMigratePartialLeft", {
          folderName: e.folder_name,
          targetInstance: e.target_instance,
        });
      case "transfer_instance_busy":
        return tr("errors.transferInstanceBusy", {
          name: e.instance_name,
          role: tr(e.role === "source" ? "errors.transferRoleSource" : "errors.transferRoleTarget"),
        });
      case "transfer_refused": {
        const r = e.refusal ?? {};
        const known = ["broken_link", "unreadable", "prefix_clash", "inner_link", "overlap"];
        return known.includes(r.kind) ? tr(`instance.transfer.refusal.${r.kind}`, { rel: r.rel, reason: r.reason }) : JSON.stringify(r);
      }
      case "settings_sync_failed": {
        const what = e.sync_kind && SYNC_KINDS.includes(e.sync_kind) ? e.sync_kind : "settings";
        return tr("errors.settingsSyncFailed", {
          what: tr(`errors.settingsSyncWhat.${what}`),
          detail: settingsSyncDetail(e.file, e.sync_kind, e.reason),
        });
      }
      case "settings_sync_file":
        return settingsSyncDetail(e.file, e.file_kind, e.reason);
      case "opener_failed":
        return tr(e.no_program ? "errors.openerNoProgram" : "errors.openerFailed", { path: e.path });
      case "picked_file_unusable": {
        // The system's words follow a sentence of our own, and only where they tell more.
        const path = String(e.path ?? "");
        const values = { path, name: path.split(/[\\/]/).filter(Boolean).pop() ?? path };
        const problem = PICKED_FILE[e.problem] ?? "unreadable";
        const text = tr(`errors.pickedFileUnusable.${problem}`, values);
        return problem === "unreadable" ? appendDetails(text, e.details) : text;
      }
      case "data_location_invalid": {
        const special: Record<string, string> = {
          contains_links: "dataLocationContainsLinks",
          fallback_adopt_only: "dataLocationFallbackAdoptOnly",
          recovery_session_dir: "dataLocationRecoverySessionDir",
        };
        if (special[e.reason]) return tr(`errors.${special[e.reason]}`);
        const known = ["not_absolute", "not_a_folder", "nested", "same", "not_empty", "not_a_data_root", "not_writable"];
        const reason = tr(`errors.dataLocationInvalidReason.${known.includes(e.reason) ? camel(e.reason) : "unknown"}`);
        return tr("errors.dataLocationInvalid", { reason });
      }
      case "data_location_migration_failed": {
        let text = appendDetails(tr("errors.dataLocationMigrationFailed"), e.reason).replace(/[.\s]+$/u, "");
        text += ". " + tr(e.restore_incomplete ? "errors.dataLocationRestoreIncomplete" : "errors.dataLocationMigrationUnchanged");
        if (e.partial_copy_left) text += " " + tr("errors.dataLocationPartialCopyLeft", { path: e.partial_copy_left });
        return text;
      }
      case "data_root_unreachable": {
        const p = e.problem ?? {};
        const key = { missing: "missing", not_a_folder: "notAFolder", not_a_data_root: "notADataRoot", unreadable: "unreadable", timed_out: "timedOut" }[
          p.kind as string
        ];
        if (!key) return JSON.stringify(e);
        return tr(`errors.dataRootUnreachable.${key}`, { path: e.path, details: p.details, seconds: String(p.seconds) });
      }
      case "data_relocation_in_progress":
        return tr(e.restart_required ? "errors.dataRelocationRestartRequired" : "errors.dataRelocationInProgress");
      case "update_blocked":
        return tr(`errors.updateBlocked.${e.block === "running" || e.block === "busy" ? e.block : "unknown"}`);
      case "l10n_prefill_provider":
        return providerText(String(e.provider), Number(e.status));
    }
    return undefined;
  }

  function describeError(error: unknown): string {
    if (!isAppError(error)) return typeof error === "string" ? error : JSON.stringify(error);
    if (ORDINARY.has(error.kind)) return ordinary(error);
    return composite(error) ?? JSON.stringify(error);
  }

  /** Any rejected value or thrown thing, as a sentence. */
  function describeFailure(value: unknown): string {
    if (isAppError(value)) return describeError(value);
    if (value instanceof Error) return value.message;
    return String(value);
  }

  return { describeError, describeFailure, appendDetails, networkFailureText, javaReasonText, providerText, settingsSyncDetail, settingsSyncNext };
}
