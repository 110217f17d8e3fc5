#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "error/error.hpp"

// One walk over a folder tree for the copiers: depth first, each folder's entries in the order
// the system lists them, a target path kept beside the source path. It holds the two current
// paths and the listings of the folders on the way down, so its memory grows with the tree and
// not with the square of its depth.
namespace quarnel::platform {

// How deep a walk goes by default: folders nested deeper than this below its top are refused
// before they are looked at (no path that long opens on this system anyway).
inline constexpr std::size_t kMaxTreeDepth = 256;

enum class TreeEntryKind { Folder, File, Link };  // File: anything else, by its own metadata

struct TreeEntry {
  const std::filesystem::path& from;  // in the source
  const std::filesystem::path& to;    // the same place under the target; empty without one
  std::string_view name;
  TreeEntryKind kind;
  std::uint64_t size;  // for a File
  std::size_t depth;   // 1 for the entries of the top
};

// A folder is gone into only when its visit answers Enter.
enum class TreeStep { Enter, Pass };

using TreeVisitor = std::function<error::Result<TreeStep>(const TreeEntry&)>;
// The caller's own form of a failure to list a folder, or to look at one of its entries.
using TreeListError = std::function<Error(const std::filesystem::path&, const std::error_code&)>;

// Walks the tree under `from` (`to` its target, or empty). A folder deeper than `max_depth`
// fails with Io {that folder, "folders nested more than N levels deep"} before it is visited.
error::Result<void> walk_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                              const TreeVisitor& visit, const TreeListError& list_error,
                              std::size_t max_depth = kMaxTreeDepth);

}  // namespace quarnel::platform
