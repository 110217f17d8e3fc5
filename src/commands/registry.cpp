#include "commands/registry.hpp"

#include "accounts/commands.hpp"
#include "accounts/cosmetics.hpp"
#include "accounts/microsoft/commands.hpp"
#include "accounts/skin_library.hpp"
#include "app/about/about_commands.hpp"
#include "app/commands.hpp"
#include "app/integration/instance_icon_commands.hpp"
#include "commands/events.hpp"
#include "commands/greet.hpp"
#include "datapacks/commands.hpp"
#include "l10n/commands.hpp"
#include "l10n/prefill/provider.hpp"
#include "data_root/location_commands.hpp"
#include "instances/clone/clone_commands.hpp"
#include "instances/commands.hpp"
#include "instances/journal/journal_commands.hpp"
#include "instances/settings/settings_commands.hpp"
#include "ipc/bindings.hpp"
#include "java/commands.hpp"
#include "jre/commands.hpp"
#include "launch/commands.hpp"
#include "launch/gpu_capability.hpp"
#include "launch/guardrail.hpp"
#include "launch/playtime.hpp"
#include "launcher_import/commands.hpp"
#include "logs/commands.hpp"
#include "mods/catalogues/catalogue_commands.hpp"
#include "mods/catalogues/key_commands.hpp"
#include "mods/modpack/export/commands.hpp"
#include "mods/modpack/import/commands.hpp"
#include "mods/modpack/source/commands.hpp"
#include "mods/modpack/status/commands.hpp"
#include "mods/modpack/update/commands.hpp"
#include "mods/compat/commands.hpp"
#include "mods/compat/version_fix_planner.hpp"
#include "mods/identity/ident_commands.hpp"
#include "mods/install/commands.hpp"
#include "mods/install/update_one_command.hpp"
#include "mods/installed/installed_commands.hpp"
#include "mods/local/commands.hpp"
#include "mods/migration/migration_apply.hpp"
#include "mods/migration/plan.hpp"
#include "mods/modpack/source/import_url.hpp"
#include "mods/txn/update_recovery.hpp"
#include "process/running_instances.hpp"
#include "screenshots/commands.hpp"
#include "servers/commands.hpp"
#include "servers/install/world_datapacks.hpp"
#include "transfer/commands.hpp"
#include "verify/commands.hpp"
#include "versions/commands.hpp"
#include "update/commands.hpp"
#include "versions/instance_version.hpp"
#include "world_migration/commands.hpp"
#include "settings_sync/engine/commands.hpp"
#include "worlds/ping_commands.hpp"
#include "worlds/world_import.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::commands {

void register_all(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&greet>("greet", ipc::Mode::Sync, {"name"}, ""));
  // accounts, sign-in and skins
  accounts::register_account_commands(registry);
  accounts::microsoft::register_signin_commands(registry);
  accounts::register_cosmetics_commands(registry);
  accounts::register_skin_library_commands(registry);
  versions::register_version_commands(registry);
  launch::register_launch_commands(registry);
  logs::register_log_commands(registry);
  instances::register_instance_folder_commands(registry);
  mods::register_reveal_command(registry);
  worlds::register_world_commands(registry);
  worlds::register_world_import_commands(registry);
  world_migration::register_world_migration_commands(registry);
  screenshots::register_screenshot_commands(registry);
  worlds::register_saved_server_commands(registry);
  app::register_featured_server_command(registry);
  worlds::register_saved_server_edit_commands(registry);
  worlds::register_ping_command(registry);
  logs::register_log_folder_commands(registry);
  instances::register_journal_commands(registry);
  versions::register_loader_commands(registry);
  instances::register_instance_commands(registry);
  versions::register_instance_version_command(registry);
  instances::register_instance_setting_commands(registry);
  java::register_java_commands(registry);
  jre::register_jre_commands(registry);
  instances::register_instance_bounds_commands(registry);
  mods::modpack::register_detach_pack_command(registry);
  instances::register_instance_folder_open_command(registry);
  verify::register_integrity_commands(registry);
  app::register_instance_icon_commands(registry);
  launch::register_pre_launch_check_command(registry);
  process::register_running_instances_command(registry);
  launch::register_playtime_command(registry);
  app::register_window_commands(registry);
  app::register_tray_commands(registry);
  app::register_close_commands(registry);
  mods::register_catalogue_commands(registry);
  mods::register_dependency_plan_commands(registry);
  mods::install::register_install_with_deps_command(registry);
  mods::register_installed_commands(registry);
  mods::migration::register_migration_plan_command(registry);
  mods::register_migration_apply_command(registry);
  mods::register_pack_origin_command(registry);
  mods::register_identity_commands(registry);
  mods::install::register_update_one_command(registry);
  mods::compat::register_find_orphans_command(registry);
  mods::register_dependency_graph_command(registry);
  mods::compat::register_preflight_command(registry);
  mods::install::register_install_missing_commands(registry);
  mods::register_dep_names_command(registry);
  mods::compat::register_impact_commands(registry);
  mods::compat::register_version_fix_command(registry);
  mods::local::register_local_jar_commands(registry);
  mods::register_curseforge_key_commands(registry);
  mods::register_jar_cache_commands(registry);
  mods::modpack::register_modpack_import_commands(registry);
  mods::modpack::register_modpack_catalogue_commands(registry);
  mods::modpack::register_pack_status_commands(registry);
  mods::modpack::register_modpack_version_commands(registry);
  mods::modpack::register_update_check_commands(registry);
  mods::modpack::register_pack_update_commands(registry);
  mods::modpack::register_modpack_export_commands(registry);
  launcher_import::register_import_commands(registry);
  instances::register_clone_commands(registry);
  settings_sync::register_settings_sync_commands(registry);
  transfer::register_transfer_commands(registry);
  instances::register_settings_commands(registry);
  launch::register_gpu_capability_command(registry);
  update::register_update_commands(registry);
  app::register_version_commands(registry);
  update::register_changelog_command(registry);
  mods::txn::register_update_recovery_command(registry);
  servers::register_server_commands(registry);
  data_root::register_data_location_commands(registry);
  app::register_intent_commands(registry);
  mods::modpack::register_import_url_command(registry);
  app::register_shortcut_commands(registry);
  datapacks::register_datapack_commands(registry);
  servers::world_packs::register_vt_server_command(registry);
  l10n::register_l10n_commands(registry);
  l10n::prefill::register_prefill_commands(registry);
  l10n::register_l10n_pack_and_share_commands(registry);
  app::register_ui_report_commands(registry);
  app::register_launcher_log_folder_command(registry);
  data_root::register_restart_commands(registry);
}

std::string bindings_text() {
  ipc::CommandRegistry registry;
  register_all(registry);
  ipc::TypeCatalog catalog;
  const auto descs = registry.describe(catalog);
  std::vector<std::pair<std::string, ipc::TypeDesc>> events;
  for (auto& e : ipc::event_list(catalog, typed_events()))
    events.emplace_back(e.name, std::move(e.payload));
  return ipc::write_bindings(descs, events, catalog);
}

}  // namespace quarnel::commands
