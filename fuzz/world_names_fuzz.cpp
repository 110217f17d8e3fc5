// Backup file names as they lie in a backups folder, and folder names in a saves folder, put there
// by us, another tool or the user. A name that gives an instant must give the same one when that
// instant is stamped again; a parked name must be the prefix, its world, "-" and digits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "worlds/backup_names.hpp"
#include "worlds/leftovers.hpp"
#include "worlds/restore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace w = quarnel::worlds;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (const auto parked = w::parse_parked_name(name)) {
    const std::string_view prefix =
        parked->kind == w::StrandedKind::Restore ? w::kRestoringPrefix : w::kMigrateMovedPrefix;
    const std::string head = std::string(prefix) + parked->world + "-";
    if (parked->world.empty() || !name.starts_with(head) || name.size() == head.size()) __builtin_trap();
    for (const char c : name.substr(head.size()))
      if (c < '0' || c > '9') __builtin_trap();
  }
  const auto ms = w::parse_timestamp_from_filename(name);
  // Stamps are taken from the system clock, which holds nanoseconds until 2262.
  if (!ms || *ms < 0 || *ms >= 9.2e12) return 0;
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(*ms)));
  if (w::parse_timestamp_from_filename(w::backup_stamp(at) + ".zip") != ms) __builtin_trap();
  return 0;
}
