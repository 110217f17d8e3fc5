/*
 * Decides and updates the general settings while keeping the window action and its legacy switch
 * in agreement. window_action picks the action, resolved writes it back into both fields, and
 * merge_general_patch moves the two together when a change arrives. The codec reader at the end
 * turns an action it cannot read into an absent one, the state in which window_action answers from
 * the switch.
 */
#include "instances/settings/settings.hpp"

#include "diag/diag.hpp"

namespace quarnel::instances {

namespace {

// Both parameters deduce T, so a setting whose type differs between block and patch does not
// compile here. The test is for presence: a patch holding false still overwrites true.
template <class T>
void take(T& field, const std::optional<T>& change) {
  if (change) field = *change;
}

}  // namespace

void settings_log(std::string line) { diag::write(line); }

// A stored action wins: Minimise with the switch on gives Minimise.
GameStartWindow window_action(const GeneralSettings& settings) {
  if (settings.game_start_window.value) return *settings.game_start_window.value;
  return settings.hide_to_tray_during_game ? GameStartWindow::HideToTray : GameStartWindow::Keep;
}

GeneralSettings resolved(GeneralSettings settings) {
  const GameStartWindow action = window_action(settings);
  settings.game_start_window.value = action;
  // Rewritten even when an action was stored, so Minimise with a leftover true ends with false,
  // and resolving a second time changes nothing.
  settings.hide_to_tray_during_game = action == GameStartWindow::HideToTray;
  return settings;
}

GeneralSettings default_general_settings() { return resolved(GeneralSettings{}); }

GeneralSettings merge_general_patch(const GeneralSettings& stored,
                                    const GeneralSettingsPatch& patch) {
  GeneralSettings out = stored;
  // Tested first, so the action wins when a patch carries both fields. An empty optional equals
  // neither true nor false, so a patch with neither field skips all three branches.
  if (patch.game_start_window) {
    out.game_start_window.value = *patch.game_start_window;
    out.hide_to_tray_during_game = *patch.game_start_window == GameStartWindow::HideToTray;
  } else if (patch.hide_to_tray_during_game == true) {
    out.game_start_window.value = GameStartWindow::HideToTray;
    out.hide_to_tray_during_game = true;
  } else if (patch.hide_to_tray_during_game == false) {
    // Turning the old switch off only undoes hiding; a minimise choice stays.
    out.hide_to_tray_during_game = false;
    const auto stored_window = stored.game_start_window.value;
    if (!stored_window || *stored_window == GameStartWindow::HideToTray)
      out.game_start_window.value = GameStartWindow::Keep;
  }
  // The order of these lines is free: each touches one field and none reads another.
  take(out.theme, patch.theme);
  take(out.check_updates_on_startup, patch.check_updates_on_startup);
  take(out.language, patch.language);
  take(out.explanation_level, patch.explanation_level);
  take(out.compact_mode, patch.compact_mode);
  take(out.gpu_preference, patch.gpu_preference);
  take(out.log_retention, patch.log_retention);
  take(out.mod_metadata_ttl_days, patch.mod_metadata_ttl_days);
  take(out.sftp_upload_concurrency, patch.sftp_upload_concurrency);
  take(out.hidden_sidebar_buttons, patch.hidden_sidebar_buttons);
  take(out.java_defaults, patch.java_defaults);
  take(out.allow_server_ping, patch.allow_server_ping);
  take(out.settings_sync_new_instances, patch.settings_sync_new_instances);
  take(out.register_url_scheme, patch.register_url_scheme);
  take(out.allow_ai_translation, patch.allow_ai_translation);
  take(out.ai_provider, patch.ai_provider);
  take(out.ai_model, patch.ai_model);
  take(out.ai_local_port, patch.ai_local_port);
  take(out.ai_endpoints, patch.ai_endpoints);
  take(out.discord_presence_enabled, patch.discord_presence_enabled);
  take(out.auto_update_enabled, patch.auto_update_enabled);
  take(out.discord_presence_hide_server, patch.discord_presence_hide_server);
  return out;
}

}  // namespace quarnel::instances

namespace quarnel::ipc {

ReadError Codec<instances::StoredStartWindow>::read(const util::Json& in,
                                                    instances::StoredStartWindow& out) {
  // Cleared first, so a reused object cannot keep an earlier action on the null and unknown paths.
  out.value.reset();
  if (in.is_null()) return std::nullopt;
  instances::GameStartWindow value{};
  if (!Codec<instances::GameStartWindow>::read(in, value)) {
    out.value = value;
    return std::nullopt;
  }
  instances::settings_log("settings: unknown game_start_window " + util::dump_compact(in) +
                          " \u2014 using the old checkbox's meaning");
  return std::nullopt;
}

}  // namespace quarnel::ipc
