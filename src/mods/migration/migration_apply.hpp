#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "mods/migration/migration_selections.hpp"
#include "mods/migration/selections.hpp"

namespace quarnel::core {
class App;
}

// Carrying out a reviewed move to another game version: each decision one action, in a fixed
// order, each with its own outcome; a failing action never undoes another.
namespace quarnel::mods {

using migration::MigrationAction;
using migration::resolve_migration_selections;

// The installed row's name and version for a SHA-1 (ASCII case ignored); none when the listing
// fails or has no such row.
std::optional<std::pair<std::string, std::optional<std::string>>> installed_row_label(
    const std::filesystem::path& instance_dir, std::string_view sha1);

// Where the actions run; the caller holds the instance's exclusive claim.
struct MigrationScope {
  std::filesystem::path data_root;
  std::filesystem::path instance_dir;
  std::string instance_id;
  ipc::EventHub* events = nullptr;  // none: nothing is announced
  // The summary cache the installed rows take their projects' titles from; none: the builds' names.
  std::optional<std::filesystem::path> summary_file = std::nullopt;
  std::optional<std::uint32_t> ttl_days = std::nullopt;
};
McMigrationReport apply_migration_actions(const MigrationScope& scope,
                                          const std::vector<MigrationAction>& actions);

// The command: InstanceBusy while the game runs or another long operation holds the instance.
Result<McMigrationReport> mods_apply_mc_migration(core::App& app, std::string instance_id,
                                                  McMigrationSelections selections);
void register_migration_apply_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
