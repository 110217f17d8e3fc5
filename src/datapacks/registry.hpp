#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "datapacks/mcmeta.hpp"
#include "datapacks/records.hpp"
#include "error/error.hpp"

// The instance's datapack library registry, <instance>/quarnel/installed-datapacks.json: per
// library file where it came from, its SHA-1 and size, its display name and what its
// pack.mcmeta declares. It holds no per-world state.
namespace quarnel::datapacks {

inline constexpr std::uint32_t kRegistryVersion = 3;

// One registry row: the library row and, once read, its pack.mcmeta.
struct DatapackRow {
  InstalledDatapack pack;
  std::optional<PackMcmeta> mcmeta;
  friend bool operator==(const DatapackRow&, const DatapackRow&) = default;
};

struct OnDisk {
  std::uint32_t version = kRegistryVersion;
  std::vector<DatapackRow> datapacks;
};

// The file, and whether a save may replace it: false when it exists but could not be read, or
// did not parse and could not be kept aside, so its rows are not lost to the next save.
struct LoadedRegistry {
  OnDisk record;
  bool writable = true;
};

std::filesystem::path registry_path_at(const std::filesystem::path& instance);
// Never fails: a missing file is an empty registry of the current version; one that does not
// parse is kept aside as "<name>.damaged-<ms>" and reads as empty.
LoadedRegistry load_registry(const std::filesystem::path& instance);
Result<void> save_registry(const std::filesystem::path& instance, const OnDisk& record);

// Held around every read-modify-write of any instance's registry; not re-entrant, so code that
// holds it never calls the reconcile or the listing.
std::mutex& datapack_registry_lock();

// Brings the registry in line with the library folder (rows of vanished files dropped, archives
// dropped in by hand adopted, missing pack.mcmeta snapshots read), saves it when that changed
// anything, and answers the rows sorted by lower-cased file name. Takes the lock; never fails.
std::vector<DatapackRow> list_registry(const std::filesystem::path& instance);
std::vector<InstalledDatapack> reconcile_registry(const std::filesystem::path& instance);

// The first row named exactly `filename`, else the one row named so ignoring letter case; none
// when none or several match that way.
const DatapackRow* find_entry_by_filename(const std::vector<DatapackRow>& rows,
                                          std::string_view filename);

// A row for a pack no registry row backs: the name without its ".zip" endings, nothing else.
InstalledDatapack stub_library_row(std::string_view filename);

}  // namespace quarnel::datapacks
