#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

// Which regular files lie under a folder, under which relative names, and how many links were
// met on the way. Links are counted, never followed; nothing reached through one is listed.
namespace quarnel::instances {

// A listing failure: the kind of the system error and a message naming the path.
struct TreeError {
  std::error_code code;
  std::string message;
};

enum class DirEntryKind { Dir, File, Link };

struct DirEntryInfo {
  std::string name;
  DirEntryKind kind = DirEntryKind::File;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;  // files only: the last write in Unix milliseconds
};

// The entries of one folder, each judged by its own metadata. `check_names` refuses names that
// are not UTF-8 or hold a backslash; the listing is sorted by name bytes when `sorted`.
tl::expected<std::vector<DirEntryInfo>, TreeError> read_dir_entries(
    const std::filesystem::path& folder, bool check_names, bool sorted);

inline tl::expected<std::vector<DirEntryInfo>, TreeError> list_dir_entries(
    const std::filesystem::path& folder) {
  return read_dir_entries(folder, true, true);
}

struct TreeSelection {
  struct Whole {};
  // Only top-level folders whose names begin with one of these, byte for byte.
  struct Prefixed {
    std::vector<std::string> names;
  };
  struct TopFiles {};
  std::variant<Whole, Prefixed, TopFiles> value;
};

struct TreeFile {
  std::string rel;
  std::uint64_t size = 0;
  bool operator==(const TreeFile&) const = default;
};

struct TreeListing {
  std::vector<TreeFile> files;
  std::uint32_t links_skipped = 0;
};

// `join_rel(root, rel)` listed under `selection`; the first error ends it, nothing partial.
tl::expected<TreeListing, TreeError> list_tree_files(const std::filesystem::path& root,
                                                     std::string_view rel,
                                                     const TreeSelection& selection);

// Appends every file under `folder` (named `rel` + "/" + ...) to `out`.
tl::expected<void, TreeError> walk_tree_files(const std::filesystem::path& folder,
                                              std::string_view rel, TreeListing& out);

// `base` with the "/"-separated `rel` appended segment by segment, empty segments skipped.
std::filesystem::path join_rel(const std::filesystem::path& base, std::string_view rel);

}  // namespace quarnel::instances
