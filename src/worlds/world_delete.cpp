#include "worlds/world_delete.hpp"

#include "core/app.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "platform/test_stop.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

Result<void> remove_tree(const fs::path& path) {
  // remove_all looks at each entry without following it, so a link inside the tree, or the tree
  // itself being a link, takes only the link.
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(v::Io{.path = path.string(), .details = platform::os_error_text(ec)});
  return {};
}

Result<void> delete_world_in(const fs::path& saves, const fs::path& backups, std::string_view name) {
  auto world = world_folder_in(saves, name);
  if (!world) return error::fail(std::move(world.error()));
  if (auto free = require_world_free(*world); !free) return free;
  // One rename takes the world out of every listing; a kill after it leaves a parked folder that
  // start-up removes, never a half-deleted world that still looks playable.
  if (const auto gone = platform::park_and_remove(*world, "delete world"))
    return error::fail(v::Io{.path = world->string(), .details = platform::os_error_text(gone)});
  platform::stop_point_for_tests("world-delete-parked");
  const fs::path world_backups = backups / std::string(name);
  if (const auto gone = platform::park_and_remove(world_backups, "delete world backups"))
    return error::fail(v::Io{.path = world_backups.string(), .details = platform::os_error_text(gone)});
  return {};
}

Result<std::monostate> delete_world(core::App& app, std::string instance_id, std::string world_folder_name) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  auto backups = backups_root(app.data_root(), instance_id);
  if (!backups) return error::fail(std::move(backups.error()));
  if (auto free = refuse_while_busy(instance_id); !free) return error::fail(std::move(free.error()));
  auto deleted = delete_world_in(*saves, *backups, world_folder_name);
  if (!deleted) {
    if (deleted.error().get<v::WorldNotFound>())
      return error::fail(v::WorldNotFound{.instance_id = instance_id, .folder_name = world_folder_name});
    return error::fail(std::move(deleted.error()));
  }
  return std::monostate{};
}

}  // namespace quarnel::worlds
