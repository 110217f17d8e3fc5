#include "servers/admin/whitelist.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "accounts/microsoft/chain.hpp"
#include "accounts/offline_name.hpp"
#include "core/app.hpp"
#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "network/errors.hpp"
#include "network/request.hpp"
#include "servers/records/properties.hpp"
#include "servers/running/runtime.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kWhitelistFile = "whitelist.json";
constexpr std::string_view kOpsFile = "ops.json";

// One lock per list file: two edits in flight never lose one another's change.
std::unique_lock<std::mutex> lock_list_file(const fs::path& file) {
  static std::mutex table_mutex;
  static auto* table = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::mutex* m;
  {
    std::lock_guard lock(table_mutex);
    auto& slot = (*table)[file.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  return std::unique_lock(*m);
}

// whitelist.json and ops.json past this are refused: some 150,000 players.
constexpr std::uint64_t kPlayerListCap = 16ull << 20;

template <class Entry>
Result<std::vector<Entry>> read_list(const fs::path& file) {
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text, kPlayerListCap)) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<Entry>{};
    return error::fail(error::io_failure(file.string(), util::file_read_text(ec, kPlayerListCap)));
  }
  if (util::trim_white_space(text).empty()) return std::vector<Entry>{};
  return ipc::read_record<std::vector<Entry>>(text, file.string());
}

template <class Entry>
Result<void> write_list(const fs::path& file, const std::vector<Entry>& list) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file.parent_path().string(), ec));
  return ipc::write_record(file, list, file.string());
}

template <class Entry>
bool same_player(const Entry& a, const Entry& b) {
  if (!a.uuid.empty() && !b.uuid.empty()) return util::ascii_iequals(a.uuid, b.uuid);
  return a.name == b.name;
}

template <class Entry>
Result<std::vector<Entry>> add_entry(const fs::path& file, Entry entry) {
  const auto lock = lock_list_file(file);
  auto list = read_list<Entry>(file);
  if (!list) return list;
  std::erase_if(*list, [&](const Entry& e) { return same_player(e, entry); });
  list->push_back(std::move(entry));
  if (auto written = write_list(file, *list); !written) return error::fail(std::move(written.error()));
  return list;
}

template <class Entry>
Result<std::vector<Entry>> remove_entry(const fs::path& file, std::string_view key) {
  const auto lock = lock_list_file(file);
  auto list = read_list<Entry>(file);
  if (!list) return list;
  std::erase_if(*list, [&](const Entry& e) { return util::ascii_iequals(e.uuid, key) || util::ascii_iequals(e.name, key); });
  if (auto written = write_list(file, *list); !written) return error::fail(std::move(written.error()));
  return list;
}

struct MojangProfile {
  std::string id;
  std::string name;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::whitelist", "MojangProfile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &MojangProfile::id), ipc::field("name", &MojangProfile::name));
};

bool valid_player_name(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  for (const char c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

}  // namespace

Result<std::vector<WhitelistEntry>> read_whitelist(const fs::path& runtime) {
  return read_list<WhitelistEntry>(runtime / kWhitelistFile);
}
Result<std::vector<OpEntry>> read_ops(const fs::path& runtime) { return read_list<OpEntry>(runtime / kOpsFile); }

Result<std::vector<WhitelistEntry>> add_whitelist_entry(const fs::path& runtime, WhitelistEntry entry) {
  return add_entry(runtime / kWhitelistFile, std::move(entry));
}
Result<std::vector<WhitelistEntry>> remove_whitelist_entry(const fs::path& runtime, std::string_view key) {
  return remove_entry<WhitelistEntry>(runtime / kWhitelistFile, key);
}
Result<std::vector<OpEntry>> add_op_entry(const fs::path& runtime, OpEntry entry) {
  return add_entry(runtime / kOpsFile, std::move(entry));
}
Result<std::vector<OpEntry>> remove_op_entry(const fs::path& runtime, std::string_view key) {
  return remove_entry<OpEntry>(runtime / kOpsFile, key);
}

Result<WhitelistEntry> resolve_player(const fs::path& runtime, std::string_view typed) {
  const std::string name(util::trim_white_space(typed));
  if (!valid_player_name(name)) return error::fail(v::Io{.path = "<whitelist>", .details = "invalid Minecraft username"});
  if (!records::read_online_mode(runtime)) return WhitelistEntry{.uuid = accounts::offline_uuid(name), .name = name};

  const std::string url = "https://api.mojang.com/users/profiles/minecraft/" + name;
  const auto failed = [&](const Error& e) {
    return error::fail(
        v::Io{.path = "<whitelist>", .details = fmt::format("could not look up '{}': {}", name, e.message())});
  };
  auto reply = network::network_get(url, {}, "server_whitelist_resolve", 64 * 1024);
  if (!reply) return failed(reply.error());
  if (reply->status < 200 || reply->status > 299) return failed(network::http_status_error(url, reply->status));
  auto entry = read_profile_answer(reply->body, url);
  // An answer that does not read is the service's fault; an id that is no UUID is told as it is.
  if (!entry && entry.error().get<v::Io>()) {
    return failed(network::bad_response_error("server_whitelist_resolve", url, "parse: " + entry.error().message()));
  }
  return entry;
}

Result<WhitelistEntry> read_profile_answer(std::string_view body, std::string_view url) {
  auto profile = ipc::read_record<MojangProfile>(body, url);
  if (!profile) return error::fail(std::move(profile.error()));
  auto uuid = accounts::microsoft::dashed_uuid(profile->id);
  if (!uuid) return error::fail(std::move(uuid.error()));
  return WhitelistEntry{.uuid = std::move(*uuid), .name = std::move(profile->name)};
}

namespace {

using servers_runtime::server_claims;
using servers_runtime::servers;

Result<fs::path> runtime_of(core::App& app, const std::string& id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return paths->runtime;
}

// The game reads whitelist.json again on this console command; a failure only leaves the
// change for its next start.
template <class List>
Result<List> reload_whitelist(const std::string& id, Result<List> changed) {
  if (changed && servers().is_running(id)) {
    if (auto sent = send_server_command(id, "whitelist reload"); !sent)
      diag::write(fmt::format("server whitelist: {}: whitelist reload failed: {}", id, sent.error().message()));
  }
  return changed;
}

// The game keeps its operators in memory and writes them back over the file: an edit while it
// runs would be lost.
Result<fs::path> ops_gate(core::App& app, const std::string& id) {
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = id});
  if (servers().is_running(id) || servers().is_starting(id)) return error::fail(v::ServerAlreadyRunning{.id = id});
  return runtime_of(app, id);
}

Result<fs::path> edit_gate(core::App& app, const std::string& id) {
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = id});
  return runtime_of(app, id);
}

Result<std::vector<WhitelistEntry>> server_whitelist_list(core::App& app, std::string id) {
  auto runtime = runtime_of(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  return read_whitelist(*runtime);
}

Result<std::vector<WhitelistEntry>> server_whitelist_add(core::App& app, std::string id, std::string name) {
  auto runtime = edit_gate(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  auto entry = resolve_player(*runtime, name);
  if (!entry) return error::fail(std::move(entry.error()));
  return reload_whitelist(id, add_whitelist_entry(*runtime, std::move(*entry)));
}

Result<std::vector<WhitelistEntry>> server_whitelist_remove(core::App& app, std::string id, std::string key) {
  auto runtime = edit_gate(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  return reload_whitelist(id, remove_whitelist_entry(*runtime, key));
}

Result<std::vector<OpEntry>> server_ops_list(core::App& app, std::string id) {
  auto runtime = runtime_of(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  return read_ops(*runtime);
}

Result<std::vector<OpEntry>> server_ops_add(core::App& app, std::string id, std::string name) {
  auto runtime = ops_gate(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  auto entry = resolve_player(*runtime, name);
  if (!entry) return error::fail(std::move(entry.error()));
  return add_op_entry(*runtime, OpEntry{.uuid = std::move(entry->uuid), .name = std::move(entry->name), .level = 4, .bypasses_player_limit = false});
}

Result<std::vector<OpEntry>> server_ops_remove(core::App& app, std::string id, std::string key) {
  auto runtime = ops_gate(app, id);
  if (!runtime) return error::fail(std::move(runtime.error()));
  return remove_op_entry(*runtime, key);
}

}  // namespace

void register_server_whitelist_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_whitelist_list>("server_whitelist_list", Mode::Sync, {"app", "id"},
                                                   " The server's whitelist as stored."));
  registry.add(def_command<&server_whitelist_add>(
      "server_whitelist_add", Mode::Async, {"app", "id", "name"},
      " Adds a player by name: the profile service's UUID in online mode, the offline UUID otherwise.\n"
      " A running server reloads its whitelist."));
  registry.add(def_command<&server_whitelist_remove>("server_whitelist_remove", Mode::Sync, {"app", "id", "key"},
                                                     " Removes every entry whose UUID or name is `key`."));
  registry.add(def_command<&server_ops_list>("server_ops_list", Mode::Sync, {"app", "id"},
                                             " The server's operators as stored."));
  registry.add(def_command<&server_ops_add>(
      "server_ops_add", Mode::Async, {"app", "id", "name"},
      " Makes a player a full operator; refused while the server runs, which keeps its own list."));
  registry.add(def_command<&server_ops_remove>(
      "server_ops_remove", Mode::Sync, {"app", "id", "key"},
      " Removes every operator whose UUID or name is `key`; refused while the server runs."));
}

}  // namespace quarnel::servers
