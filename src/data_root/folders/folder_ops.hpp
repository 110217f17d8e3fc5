#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "error/error.hpp"
#include "model/folder_problem.hpp"

// Questions about folders that the resolution, the clean-ups and the uninstaller share.
namespace quarnel::data_root {

// Removes what is at `path` without following links: a directory with its tree, a file, or a link
// itself. Nothing there counts as success.
std::error_code remove_entry(const std::filesystem::path& path);

// What the write probe found.
struct ProbeOutcome {
  struct Writable {
    friend bool operator==(const Writable&, const Writable&) = default;
  };
  struct Missing {
    friend bool operator==(const Missing&, const Missing&) = default;
  };
  struct NotAFolder {
    friend bool operator==(const NotAFolder&, const NotAFolder&) = default;
  };
  struct NotWritable {
    std::string details;
    friend bool operator==(const NotWritable&, const NotWritable&) = default;
  };
  struct Unknown {
    std::string details;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Writable, Missing, NotAFolder, NotWritable, Unknown> value;
  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

// Whether a file can be created in `folder` (links followed), by creating and deleting
// ".quarnel-write-probe". A probe file that cannot be deleted is logged.
ProbeOutcome write_probe(const std::filesystem::path& folder);

// A full data root: "instances" is a directory and app.json reads as a JSON object.
bool is_data_root(const std::filesystem::path& folder);
// Holds data: app.json is a file or "instances" is a directory.
bool has_data(const std::filesystem::path& folder);
// No entries; a folder that is not there counts as empty, any other listing error as not empty.
bool is_empty_folder(const std::filesystem::path& folder);

// Why `folder` cannot serve as the data folder right now, or nothing. A damaged data root (only
// app.json or only instances, in any form) still counts as one.
std::optional<FolderProblem> probe_data_folder(const std::filesystem::path& folder);

// The path with links resolved as far as it exists; the missing tail is kept as written.
std::filesystem::path normalized(const std::filesystem::path& path);
// Linux paths are case-sensitive, so the comparisons are exact after normalising.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// `path` is `outer` or lies inside it, component by component.
bool same_or_inside(const std::filesystem::path& outer, const std::filesystem::path& path);

// "/" or a mount point: removing one would empty a whole file system.
bool is_filesystem_root(const std::filesystem::path& path);

// All bytes under `folder`, links counted as their own length. A walk that cannot finish (a
// folder it cannot list, one nested too deep) fails with its Io error rather than answer a
// size that leaves part of the tree out.
Result<std::uint64_t> tree_size_estimate(const std::filesystem::path& folder);

}  // namespace quarnel::data_root
