#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

namespace quarnel::core {
class App;
}

// World backups: one ZIP of the world folder each, in <instance>/backups/<world>/, named by the
// UTC stamp of when it was taken. An archive is written as "<name>.part" (created exclusively)
// and renamed once complete, so a file with a final name is always a finished archive.
namespace quarnel::worlds {

struct Backup {
  std::string filename;
  double size_bytes = 0;
  double created_unix_ms = 0;

  bool operator==(const Backup&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds", "Backup", " One backup archive of a world."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &Backup::filename)
          .doc(" The file name under the world's backups folder; it encodes the time stamp."),
      ipc::field("size_bytes", &Backup::size_bytes),
      ipc::field("created_unix_ms", &Backup::created_unix_ms)
          .doc(" The time stamp parsed from the file name, in Unix milliseconds."));
};

// Part files of backups that ended without finishing, at least ten minutes old, are removed;
// younger ones may still be written. Never fails: problems go to the launcher log.
void clear_unfinished_backups(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
void remove_unfinished_backup(const std::filesystem::path& path);

// Writes a backup of `world` (named `world_name` in the archive) into `folder`, created when
// missing, named `stem_prefix` and the stamp of `now`. Backups into one folder run one at a time.
Result<Backup> write_world_backup(const std::filesystem::path& world, std::string_view world_name,
                                  const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                  std::string_view stem_prefix = "");

// The ".zip" entries of a world's backups folder, newest first; none when it cannot be read.
Result<std::vector<Backup>> backups_in(const std::filesystem::path& folder);

Result<Backup> backup_world(core::App& app, std::string instance_id, std::string world_folder_name);
Result<std::vector<Backup>> list_backups(core::App& app, std::string instance_id, std::string world_folder_name);
Result<std::monostate> delete_backup(core::App& app, std::string instance_id, std::string world_folder_name,
                           std::string backup_filename);

}  // namespace quarnel::worlds
