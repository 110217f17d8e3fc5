#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "mods/migration_selections.hpp"

namespace quarnel::app {
class App;
}

// Carrying out a reviewed move to another game version: each decision one action, in a fixed
// order, each with its own outcome; a failing action never undoes another.
namespace quarnel::mods {

struct MigrationAction {
  struct Replace {
    std::string old_sha1;
    ModVersion target;
  };
  struct InstallDependency {
    ModVersion target;
  };
  struct Disable {
    std::string sha1;
  };
  struct Remove {
    std::string sha1;
  };
  std::variant<Replace, InstallDependency, Disable, Remove> value;
};

// Replacements first, then new dependencies, then the stranded choices in their order; "keep"
// makes no action.
std::vector<MigrationAction> resolve_migration_selections(const McMigrationSelections& selections);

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
};
McMigrationReport apply_migration_actions(const MigrationScope& scope,
                                          const std::vector<MigrationAction>& actions);

// The command: InstanceBusy while the game runs or another long operation holds the instance.
Result<McMigrationReport> mods_apply_mc_migration(app::App& app, std::string instance_id,
                                                  McMigrationSelections selections);
void register_migration_apply_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
