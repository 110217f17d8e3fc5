#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/folders/folder_ops.hpp"
#include "error/error.hpp"

// Listing and measuring folders for planning and moving a data root (the comparisons are in
// folder_ops). They only read the disk; the walks can take seconds and belong on a worker thread.
namespace quarnel::data_root {

// What the launcher keeps in the default folder itself; it does not count as the user's data.
inline constexpr std::array<std::string_view, 9> kOsDefaultEntries = {"data-location.json",
                                                                      "data-location.tmp",
                                                                      "data-location.corrupt.json",
                                                                      "recovery",
                                                                      "pending-cleanup.json",
                                                                      "pending-cleanup.tmp",
                                                                      "webview",
                                                                      "logs",
                                                                      "updates"};

// Top-level names of a data root that belong to the running launcher: measuring skips them
// and a move neither copies nor deletes them. A path of more than one component never is.
bool is_quarnel_owned(const std::filesystem::path& relative);

struct PickedFolder {
  bool existing = false;  // the target is already a data root
  std::filesystem::path target;
  friend bool operator==(const PickedFolder&, const PickedFolder&) = default;
};

// Which folder a pick means: the pick or its QuarnelData subfolder when either is a data
// root, else the pick itself when it is named QuarnelData, else a new QuarnelData inside it.
PickedFolder resolve_picked_folder(const std::filesystem::path& picked);

// The folder's own entries, minus `skip`, sorted by their bytes. A missing folder is empty.
Result<std::vector<std::string>> list_extra_entries(const std::filesystem::path& folder,
                                                    std::span<const std::string_view> skip);

// Deepest folder level a walk enters; the root is level 0.
inline constexpr int kMaxWalkDepth = 256;
// The failure of a walk that reached `dir` at that depth.
Error nested_too_deep(const std::filesystem::path& dir);

// Bytes a copy of the data root needs, its launcher-owned top-level entries left out. A root
// holding a symbolic link is refused ("contains_links"): a copy would either duplicate what it
// points at or leave it dangling.
Result<std::uint64_t> measure_root(const std::filesystem::path& root);

// Bytes the current user may still write on the volume of the folder.
Result<std::uint64_t> volume_free_bytes(const std::filesystem::path& folder);

// Free bytes, in whole MiB, on the volume of the nearest existing folder at or above the
// path; nullopt when there is none or the volume cannot be asked.
std::optional<std::uint64_t> free_space_near(const std::filesystem::path& path);

}  // namespace quarnel::data_root
