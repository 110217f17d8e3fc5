#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "util/memory_zip.hpp"

// A pack's overrides/ and client-overrides/ trees written into an instance's game folder:
// nothing lands outside it, worlds the instance has are left alone, and what one pack may write
// is bounded.
namespace quarnel::mods::modpack {

struct OverrideEntry {
  std::uint64_t index = 0;
  std::string rel_path;  // the name without its overrides prefix
};

// Client entries first, then common ones whose path no client entry has; each in archive order.
// Folder entries are listed; the bare prefixes are not.
std::vector<OverrideEntry> list_override_entries(const util::MemoryZip& zip);

// (first part as written, world folder) for a path under "saves/": the first part matched
// without case and trailing dots or spaces.
using WorldKey = std::pair<std::string, std::string>;
std::optional<WorldKey> override_world_key(std::string_view rel_path);

// Worlds the pack names that `game_dir` already has (or whose state cannot be told): their
// entries are left out. Each is logged once.
std::set<WorldKey> existing_override_worlds(const util::MemoryZip& zip,
                                            const std::filesystem::path& game_dir);

// Files the instance's registries track: mods/…/*.jar(.disabled), and *.zip(.disabled) directly
// in resourcepacks/ or shaderpacks/.
bool is_pack_content_path(std::string_view rel_path);

struct OverrideContentRecord {
  std::string rel_path;
  std::string file_name;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const OverrideContentRecord&, const OverrideContentRecord&) = default;
};

struct OverrideCaps {
  std::uint64_t per_file = 209'715'200;   // larger files are skipped
  std::uint64_t total = 2'147'483'648;    // more in all fails the extraction
};

struct ExtractedOverrides {
  std::vector<OverrideContentRecord> written;
  std::vector<SkippedOverride> skipped;
};

// (current, total): (0, n) first, then (i, n) after each listed entry.
using OverridesProgress = std::function<void(std::uint32_t current, std::uint32_t total)>;

// Writes the listed entries under `game_dir`, each streamed to a temporary sibling and renamed
// into place, a few at once on readers of their own. A link entry, an unsafe path or a folder
// resolving outside `game_dir` is ModpackOverridesPathEscape, found before any file is written;
// more than the total cap ModpackOverridesTooLarge, at the same entry as in archive order. A
// failure while writing stops the extraction: files written by then stay, and none half-written.
Result<ExtractedOverrides> extract_overrides(util::MemoryZip& zip, const std::filesystem::path& game_dir,
                                             const std::set<WorldKey>& skip_worlds,
                                             std::span<const std::string> shared_paths,
                                             const OverridesProgress& progress, OverrideCaps caps = {});

}  // namespace quarnel::mods::modpack
