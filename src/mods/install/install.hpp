#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "ipc/command.hpp"
#include "model/installed_mod.hpp"
#include "model/placement.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/install/install_events.hpp"
#include "network/jar_cache.hpp"
#include "util/token_enum.hpp"

// The kernel through which one catalogue build becomes a jar in an instance and a registry row,
// and the small operations beside it that share its folder layout and lock discipline.
namespace quarnel::mods {

// The build's primary file passes before anything is downloaded: one plain file-name segment,
// the author allows downloads by others, a SHA-1 is published. Answers the SHA-1 in lower case.
Result<std::string> vet_primary_file(const ModVersion& build);

// The jar cache's download and verify ticks as install ticks; the sink must outlive the result.
network::CacheProgress cache_ticks(const InstallProgressSink& progress);

struct InstalledFile {
  std::string sha1;
  std::string filename;
  std::string name;
  instances::Fetched fetched = instances::Fetched::Cached;
  std::optional<Placement> placement;  // none: an identical file was already in place
  ModSource source = ModSource::Modrinth;
};

// Fetches into the jar cache, places it under its own name (hard link, else copy) and records the
// row. A different file under that name is ModsFilenameConflict; a row that cannot be recorded
// takes back a file this call placed.
Result<InstalledFile> install_one(const std::filesystem::path& data_root,
                                  const std::filesystem::path& instance_dir, ModVersion build,
                                  std::optional<std::string> name,
                                  const InstallProgressSink& progress);

// install_one without the row, for callers that record many rows in one registry write; a row
// that cannot be recorded calls for take_back.
struct PlacedMod {
  InstalledFile file;
  InstalledMod row;
  std::filesystem::path dest;
};
Result<PlacedMod> place_mod(const std::filesystem::path& data_root, const std::filesystem::path& instance_dir,
                            ModVersion build, std::optional<std::string> name, const InstallProgressSink& progress);
// The row place_mod records for `build`, for callers that write it before the file is placed.
Result<InstalledMod> mod_row(const ModVersion& build, std::optional<std::string> name);
// Removes the file place_mod placed (none when an identical one was already there).
void take_back(const PlacedMod& placed);

// Renames the jar between <file> and <file>.disabled and sets the row's flag. A file already
// under the wanted name is never replaced: ModsFilenameConflict, both files stay.
Result<void> set_mod_enabled(const std::filesystem::path& instance_dir, std::string_view sha1,
                             bool enabled);

// One file through the jar cache to a checked path under the game folder; no registry row.
Result<std::pair<instances::Fetched, Placement>> place_version_file(
    const std::filesystem::path& data_root, const std::filesystem::path& instance_dir,
    std::string_view url, std::string_view sha1, std::string_view install_path, double size,
    const InstallProgressSink& progress);

// Deletes the mod's jar under whichever of its two names exists, then its rows.
Result<void> remove_installed_jar(const std::filesystem::path& instance_dir, std::string_view sha1);

inline constexpr util::EnumName<ProgressPhase> progress_phase_names[] = {
    {ProgressPhase::Downloading, "downloading", "Downloading"},
    {ProgressPhase::Verifying, "verifying", "Verifying"},
    {ProgressPhase::Copying, "copying", "Copying"},
};
constexpr std::span<const util::EnumName<ProgressPhase>> enum_names(ProgressPhase) {
  return progress_phase_names;
}
constexpr ipc::TypeMeta type_meta(ProgressPhase) {
  return {"quarnel_lib::mods::install", "ModInstallPhase", " The coarse phase of one install tick."};
}
QUARNEL_TOKEN_ENUM_JSON(ProgressPhase)

// The per-file tick the modpack commands send over their progress channel.
struct ProgressTick {
  ProgressPhase phase = ProgressPhase::Downloading;
  double current = 0;
  std::optional<double> total;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::install", "ProgressTick",
                                         " One tick of one file being installed."};
  static constexpr auto kFields =
      std::tuple(ipc::field("phase", &ProgressTick::phase),
                 ipc::field("current", &ProgressTick::current),
                 ipc::field("total", &ProgressTick::total));
};

// A sink that sends every tick on the channel; a closed channel is ignored.
InstallProgressSink channel_sink(ipc::Channel<ProgressTick> channel);

}  // namespace quarnel::mods
