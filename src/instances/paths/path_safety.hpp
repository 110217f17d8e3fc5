#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/safe_id.hpp"
#include "util/token_enum.hpp"

// Names and paths that reach the file system from outside, checked before anything is opened.
namespace quarnel::instances {

using util::is_windows_reserved_name;
using util::validate_segment;

// Whether an instance's game folder can be handed to Java as it is.
enum class PathStatus { Ok, InstanceDir, DataRoot };
inline constexpr util::EnumName<PathStatus> path_status_names[] = {
    {PathStatus::Ok, "ok", "Ok"},
    {PathStatus::InstanceDir, "instance_dir", "InstanceDir"},
    {PathStatus::DataRoot, "data_root", "DataRoot"},
};
constexpr std::span<const util::EnumName<PathStatus>> enum_names(PathStatus) {
  return path_status_names;
}
constexpr ipc::TypeMeta type_meta(PathStatus) {
  return {"quarnel_lib::instances::path_safety", "PathStatus",
          " Whether the instance's game folder can be handed to Java: `instance_dir` is mended by\n"
          " renaming the instance folder, `data_root` only by moving the data folder."};
}
QUARNEL_TOKEN_ENUM_JSON(PathStatus)

// Whether Java started with this process's environment can open the path: always under a
// UTF-8 locale (LC_ALL, LC_CTYPE, LANG), else only when the path is plain ASCII.
bool path_fits_system_encoding(const std::filesystem::path& path);

PathStatus game_dir_status(const data_root::DataRoot& root, const util::SafeName& id);

// The path with its longest existing leading part made canonical (links and ".." resolved) and
// the rest appended as given.
std::filesystem::path resolve_existing_prefix(const std::filesystem::path& path);

// `path` is `folder` or inside it, after both are resolved, letter case ignored.
bool path_is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// The folders a save dialog's choice must stay out of; each absent when it cannot be located.
struct ProtectedFolders {
  std::optional<std::filesystem::path> program;
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> app_data;
};
ProtectedFolders protected_folders(const data_root::DataRoot& root);

// Checks a destination the user picked: absolute, a readable file name with one of the
// extensions, and inside `allowed` or else outside every protected folder. Refusals are Io
// errors naming the destination as given.
Result<void> validate_save_destination(const ProtectedFolders& folders, std::string_view dest,
                                       const std::optional<std::filesystem::path>& allowed,
                                       std::span<const std::string_view> extensions);

}  // namespace quarnel::instances
