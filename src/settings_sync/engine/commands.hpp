/*
 * Declares the commands that the section calls and, beneath them, the blocking bodies that do the
 * work. The commands take an app and an instance id; the bodies take resolved folders, with the
 * process probe and the disposal step passed in, so they can run without an app.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "settings_sync/engine/hooks.hpp"
#include "settings_sync/engine/section.hpp"

// The commands of the Shared game settings section.
namespace quarnel::settings_sync {

Result<SectionState> settings_sync_state(core::App& app, std::string instance_id);
Result<std::optional<SyncOutcome>> settings_sync_set_kind(core::App& app, std::string instance_id, Kind kind,
                                                          bool enabled, std::optional<Join> join,
                                                          bool game_closed_confirmed);
Result<std::monostate> settings_sync_stop(core::App& app, std::string instance_id, std::optional<Kind> kind);
Result<std::optional<SyncOutcome>> settings_sync_repair(core::App& app, std::string instance_id, Kind kind,
                                                        Repair repair, bool game_closed_confirmed);

// Blocking bodies, on the instance's folders.
struct SyncFolders {
  // The root from which the shared folder is derived, not the instance's own folder.
  std::filesystem::path data_root;
  std::filesystem::path instance_dir;
  GameVersionFacts facts;
};
// An empty outcome means the kind was turned off; a kind that is on but could not join yet comes
// back as an outcome, not as an error.
Result<std::optional<KindOutcome>> set_kind_membership(const SyncFolders& at, Kind kind, bool enabled,
                                                       std::optional<Join> join, bool game_closed_confirmed,
                                                       const ProcessProbe& probe);
// An empty kind stops them all.
Result<void> stop_kinds(const std::filesystem::path& instance_dir, std::optional<Kind> kind, const CopyStep& recycle);
Result<std::optional<KindOutcome>> repair_kind(const SyncFolders& at, Kind kind, Repair repair,
                                               bool game_closed_confirmed, const ProcessProbe& probe,
                                               const CopyStep& recycle);

void register_settings_sync_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::settings_sync
