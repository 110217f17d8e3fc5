#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "settings_sync/engine/facts.hpp"
#include "settings_sync/sidecar.hpp"

// The moments settings sync acts at: before a launch, after the game exits, after the launcher
// edited a synced file, when an instance is created, and before a modpack re-import.
namespace quarnel::settings_sync {

enum class MarkerState { Clear, Alive, Unknown };
std::string_view marker_state_name(MarkerState state);

enum class ProbeAnswer { Alive, Gone, CannotTell };
using ProcessProbe = std::function<ProbeAnswer(std::uint32_t pid)>;
// Alive when the process exists and its image path holds "java".
ProbeAnswer is_java_process(std::uint32_t pid);

Result<MarkerState> running_marker_read(const std::filesystem::path& instance_dir, const ProcessProbe& probe);
// Before touching an instance's game files: refuses while a lost game may still run.
Result<void> apply_marker_policy(const std::filesystem::path& instance_dir, bool game_closed_confirmed,
                                 const ProcessProbe& probe);

std::optional<SyncFailure> apply_settings_sync_to_instance(const std::filesystem::path& data_root,
                                                           const std::filesystem::path& instance_dir,
                                                           const GameVersionFacts& facts,
                                                           std::span<const Kind> kinds, bool record_failure);

struct BeforeLaunchArgs {
  std::filesystem::path data_root;
  std::filesystem::path instance_dir;
  std::filesystem::path versions_dir;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  bool game_closed_confirmed = false;
};
Result<std::optional<GameVersionFacts>> sync_before_launch(const BeforeLaunchArgs& args, const ProcessProbe& probe);
std::optional<SyncFailure> sync_after_exit(const std::filesystem::path& data_root,
                                           const std::filesystem::path& instance_dir, const GameVersionFacts& facts);

// The servers kind right after the launcher wrote an instance's servers.dat; the failure, if any.
std::optional<SyncFailure> sync_servers_after_edit(const std::filesystem::path& data_root,
                                                   const std::filesystem::path& instance_dir,
                                                   const std::filesystem::path& versions_dir,
                                                   const std::string& mc_version, LoaderKind loader,
                                                   const ProcessProbe& probe);

// Whether a record was written.
Result<bool> join_new_instance(const std::filesystem::path& app_json, const std::filesystem::path& instance_dir,
                               const std::optional<std::filesystem::path>& clone_source);
// The game file names of the kinds that are on, in kind order.
Result<std::vector<std::string>> enabled_kind_files(const std::filesystem::path& instance_dir);

// Puts the engine behind the launch points, the edit hook and the instance hooks.
void install_settings_sync();

}  // namespace quarnel::settings_sync
