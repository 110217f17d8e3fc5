#include "worlds/world_names.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "util/safe_id.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;

namespace {

std::optional<double> mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return 0.0;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
         static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

error::Error io(const fs::path& path, const std::error_code& ec) {
  return error::variants::Io{.path = path.string(), .details = ec.message()};
}

}  // namespace

Result<std::vector<WorldQuickEntry>> world_names_in(const fs::path& saves) {
  std::error_code ec;
  const bool present = fs::exists(saves, ec);
  if (ec) return error::fail(io(saves, ec));
  std::vector<WorldQuickEntry> out;
  if (!present) return out;
  fs::directory_iterator it(saves, ec);
  if (ec) return error::fail(io(saves, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error::fail(io(saves, ec));
    // Links are not worlds, and folders parked under a leading dot never show.
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (util::validate_segment(name)) continue;
    const auto time = mtime_ms(it->path() / "level.dat");
    out.push_back({std::move(name), time ? *time : mtime_ms(it->path()).value_or(0)});
  }
  if (ec) return error::fail(io(saves, ec));
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.modified_unix_ms > b.modified_unix_ms; });
  return out;
}

Result<std::vector<WorldQuickEntry>> list_world_names(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return world_names_in(*dir / ".minecraft" / "saves");
}

Result<std::vector<SavedServer>> list_saved_servers(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return read_saved_servers(*dir / ".minecraft" / "servers.dat");
}

void register_world_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_world_names>(
      "list_world_names", ipc::Mode::Sync, {"app", "instance_id"},
      " The instance's singleplayer worlds, newest first: folder names and recency only."));
}

void register_saved_server_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_saved_servers>(
      "list_saved_servers", ipc::Mode::Async, {"app", "instance_id"},
      " The instance's saved multiplayer servers in file order; none when it has no list."));
}

}  // namespace quarnel::worlds
