#include "app/lifecycle/leftover_sweep.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/move/move_note.hpp"
#include "data_root/move/move_state.hpp"
#include "data_root/location/resolve.hpp"
#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "network/download.hpp"
#include "network/jar_cache.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "process/instance_claims.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"
#include "world_migration/stage.hpp"
#include "worlds/leftovers.hpp"
#include "worlds/restore.hpp"

namespace quarnel::app {
namespace fs = std::filesystem;

namespace {

struct Entry {
  fs::path path;
  std::string name;
  bool dir = false;  // a real folder, not a link
  bool old = false;  // last written before the cutoff
};

std::vector<Entry> entries_of(const fs::path& folder, std::chrono::system_clock::time_point cutoff) {
  std::vector<Entry> out;
  std::error_code ec;
  const long long limit = std::chrono::duration_cast<std::chrono::nanoseconds>(cutoff.time_since_epoch()).count();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out.push_back(Entry{.path = it->path(),
                        .name = it->path().filename().string(),
                        .dir = S_ISDIR(st.st_mode),
                        .old = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec < limit});
  }
  return out;
}

bool has_prefix(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (name.starts_with(p)) return true;
  return false;
}

// Folders go aside and then in the background, files at once; one log line each.
void drop(const Entry& e, std::string_view why) {
  if (e.dir) {
    if (platform::is_parked_for_removal(e.name)) {
      platform::remove_in_background(e.path, "start-up sweep");
    } else if (const auto failed = platform::park_and_remove(e.path, "start-up sweep")) {
      diag::write(fmt::format("[sweep] could not remove {} ({}): {}", e.path.string(), why, failed.message()));
      return;
    }
  } else {
    std::error_code ec;
    if (!fs::remove(e.path, ec) && ec) {
      diag::write(fmt::format("[sweep] could not remove {} ({}): {}", e.path.string(), why, ec.message()));
      return;
    }
  }
  diag::write(fmt::format("[sweep] removed {} ({})", e.path.string(), why));
}

// `record` empty: the temporaries of any record in the folder.
void sweep_record_temps(const fs::path& folder, std::string_view record, std::chrono::system_clock::time_point cutoff) {
  for (const auto& e : entries_of(folder, cutoff))
    if (!e.dir && e.old && (record.empty() ? util::is_record_temp_name(e.name) : util::is_record_temp_name(e.name, record)))
      drop(e, "unfinished record write");
}

// Copies a kill cut off on their way to a name of their own: a pack placed into a world by a
// relink, a jar fetched into the shared cache.
void sweep_temps(const fs::path& folder, bool (*is_temp)(std::string_view), std::string_view why,
                 std::chrono::system_clock::time_point cutoff) {
  for (const auto& e : entries_of(folder, cutoff))
    if (!e.dir && e.old && is_temp(e.name)) drop(e, why);
}

bool is_store_temp(std::string_view name) { return util::is_record_temp_name(name); }
bool is_download_part(std::string_view name) { return network::is_part_file(fs::path(name)); }

void sweep_saves(const fs::path& saves, std::chrono::system_clock::time_point cutoff) {
  for (const auto& e : entries_of(saves, cutoff)) {
    if (!e.dir) continue;
    // A world played since may be newer than the cutoff; its pack copies are judged by their own age.
    if (!e.name.starts_with('.')) sweep_temps(e.path / "datapacks", is_store_temp, "unfinished datapack copy", cutoff);
    if (!e.old) continue;
    if (platform::is_parked_for_removal(e.name)) {
      drop(e, "deletion cut off");
    } else if (has_prefix(e.name, {worlds::kRestoreStagePrefix, worlds::kAsCopyPrefix, ".tmp-import-",
                                   world_migration::kCopyStagePrefix})) {
      // Stages of a copy or an unpack: the backup, the archive or the source world is intact.
      drop(e, "staging folder of an unfinished write");
    } else if (auto parked = worlds::parse_parked_name(e.name)) {
      // Possibly the only copy of the world: kept, and offered in the Worlds tab.
      diag::write(fmt::format("[sweep] kept {}: a world parked by an unfinished {}, offered for recovery",
                              e.path.string(), parked->kind == worlds::StrandedKind::Restore ? "restore" : "move"));
    }
  }
}

void sweep_backups(const fs::path& backups, std::chrono::system_clock::time_point cutoff) {
  for (const auto& set : entries_of(backups, cutoff)) {
    if (!set.dir) continue;
    if (platform::is_parked_for_removal(set.name)) {
      if (set.old) drop(set, "deletion cut off");
      continue;
    }
    for (const auto& e : entries_of(set.path, cutoff))
      if (!e.dir && e.old && e.name.ends_with(".zip.part")) drop(e, "unfinished backup");
  }
}

void sweep_instance(const Entry& inst, std::chrono::system_clock::time_point cutoff) {
  const bool has_record = platform::entry_exists(inst.path / "instance.json").value_or(true);
  const fs::path marker = inst.path / std::string(instances::kCloneUnfinishedMarker);
  if (!has_record) {
    if (inst.old && platform::entry_exists(marker).value_or(false)) drop(inst, "clone cut off before its record");
    return;
  }
  // Brief: a command the player sends meanwhile waits for this walk instead of finding it busy.
  auto claim = process::claim_brief_write(inst.name);
  if (!claim) {
    diag::write(fmt::format("[sweep] {} is busy; left for the next start", inst.name));
    return;
  }
  std::error_code ec;
  fs::remove(marker, ec);
  sweep_record_temps(inst.path, "instance.json", cutoff);
  // The registries beside it (mods, data packs, holds, ...), which a crash can cut off mid-write too.
  sweep_record_temps(inst.path / "quarnel", "", cutoff);
  sweep_saves(inst.path / ".minecraft" / "saves", cutoff);
  sweep_backups(inst.path / "backups", cutoff);
}

void sweep_servers(const fs::path& servers, std::chrono::system_clock::time_point cutoff) {
  for (const auto& server : entries_of(servers, cutoff)) {
    if (!server.dir || !util::SafeName::from(server.name)) continue;
    // A backup under way holds the claim; its part is its own.
    auto claim = servers_runtime::server_claims().claim_maintenance(server.name);
    if (!claim) continue;
    for (const auto& e : entries_of(server.path / "backups", cutoff))
      if (!e.dir && e.old && e.name.starts_with(".backup-") && e.name.ends_with(".part"))
        drop(e, "unfinished server backup");
  }
}

}  // namespace

void sweep_leftovers(const data_root::DataRoot& root, std::chrono::system_clock::time_point cutoff) {
  // A data-root move a kill cut off: its partial copy goes, under the move's own claim so no new
  // move can start meanwhile.
  if (const auto env = data_root::current_resolve_env(); env.pointer_path) {
    const fs::path folder = env.pointer_path->parent_path();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / data_root::kMoveNoteName, ec))) {
      if (auto guard = data_root::begin_move()) {
        for (const auto& line : data_root::sweep_unfinished_move(folder, root.app_dir())) diag::write(line);
      }
    }
  }
  sweep_record_temps(root.app_file().parent_path(), root.app_file().filename().string(), cutoff);
  for (const auto& inst : entries_of(root.instances_dir(), cutoff)) {
    if (!inst.dir) continue;
    if (platform::is_parked_for_removal(inst.name)) {
      if (inst.old) drop(inst, "instance deletion cut off");
      continue;
    }
    if (inst.name.starts_with('.') || !util::SafeName::from(inst.name)) continue;
    sweep_instance(inst, cutoff);
  }
  sweep_servers(root.app_dir() / "servers", cutoff);
  sweep_temps(network::mod_cache_dir(root.app_dir()), is_download_part, "unfinished download", cutoff);
  diag::write("[sweep] start-up sweep done");
}

}  // namespace quarnel::app
