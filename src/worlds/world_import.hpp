#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::core {
class App;
}
namespace quarnel::ipc {
class CommandRegistry;
}

// Bringing a world from a folder or a ZIP archive on the user's disk into an instance's saves.
namespace quarnel::worlds {

inline constexpr std::uint64_t kImportEntryCap = 2147483648ull;
inline constexpr std::uint64_t kImportTotalCap = 8589934592ull;

struct ImportCaps {
  std::uint64_t entry = kImportEntryCap;
  std::uint64_t total = kImportTotalCap;
};

// `name`, else "name (n)" for n 2 to 999, whichever is not there yet; creates nothing.
Result<std::string> free_world_folder_name(const std::filesystem::path& saves, std::string_view name);

// Copies the tree under `source` into the existing folder `target`, links left out. The sizes the
// listing records are checked against the caps before each copy, so a sparse file counts whole.
// `on_file` gets the bytes of each copied file. Folders nested deeper than
// platform::kMaxTreeDepth are refused before they are made.
Result<void> copy_tree_capped(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t& total, std::uint64_t entry_cap, std::uint64_t total_cap,
                              const std::function<void(std::uint64_t)>& on_file);

enum class PlaceMode { Copy, Move };

// Finds the shallowest folder under `start` directly holding a "level.dat" file (siblings in
// name-byte order) and puts it into `saves` under a free name: copied, or renamed when the start
// is a staging folder inside `saves`. The target is claimed without replacing anything, taking
// the next free name when another import got there first.
Result<World> place_imported_world(const std::filesystem::path& saves, const std::filesystem::path& start,
                                   std::optional<std::string> default_name, PlaceMode mode, ImportCaps caps = {});

// The import itself: `source` is a folder, or any regular file read as a ZIP.
Result<World> import_world_into(const std::filesystem::path& saves, const std::filesystem::path& source,
                                ImportCaps caps = {});

Result<World> world_import(core::App& app, std::string instance_id, std::string source_path);
Result<std::monostate> open_saves_folder(core::App& app, std::string instance_id);
Result<std::monostate> open_backups_folder(core::App& app, std::string instance_id, std::string world_folder_name);

void register_world_import_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::worlds
