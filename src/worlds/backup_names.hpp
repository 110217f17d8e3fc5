#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

// The names of stamped files: world backups, the restore's safety copy, moved backups. The stamp
// is the name's only record of the time, so every writer and the listing share these.
namespace quarnel::worlds {

// `time` in UTC as "%Y-%m-%dT%H-%M-%S": no colons, so it can stand in a file name anywhere.
std::string backup_stamp(std::chrono::system_clock::time_point time);

// The first of folder/stem+ext, folder/stem.2+ext ... stem.99+ext that is free: it does not exist
// (a failed check counts as taken) and `claim`, when given, takes it. `claim` lets a writer create
// its file exclusively, so two writers in one second never share a name. WorldNameUnresolvable
// {stem} when all 99 are taken.
Result<std::filesystem::path> unique_stamped_path(
    const std::filesystem::path& folder, std::string_view stem, std::string_view ext,
    const std::function<bool(const std::filesystem::path&)>& claim = {});

inline Result<std::filesystem::path> unique_backup_zip_path(
    const std::filesystem::path& folder, std::string_view stem,
    const std::function<bool(const std::filesystem::path&)>& claim = {}) {
  return unique_stamped_path(folder, stem, ".zip", claim);
}

// The instant a backup's file name carries, in Unix milliseconds: "<stamp>.zip",
// "<stamp>.<n>.zip" and "pre-restore-<stamp>.zip"; none for anything else.
std::optional<double> parse_timestamp_from_filename(std::string_view name);

}  // namespace quarnel::worlds
