#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"

// A server's whitelist.json and ops.json: players by UUID, looked up by name through the game's
// profile service on an online-mode server and derived from the name on an offline one.
namespace quarnel::servers {

struct WhitelistEntry {
  std::string uuid;
  std::string name;
  bool operator==(const WhitelistEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::whitelist", "WhitelistEntry",
                                         " One player of a server's `whitelist.json`."};
  static constexpr auto kFields =
      std::tuple(ipc::field("uuid", &WhitelistEntry::uuid), ipc::field("name", &WhitelistEntry::name));
};

struct OpEntry {
  std::string uuid;
  std::string name;
  std::uint8_t level = 4;
  bool bypasses_player_limit = false;
  bool operator==(const OpEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::whitelist", "OpEntry",
                                         " One operator of a server's `ops.json`; level 4 is a full operator."};
  static constexpr auto kFields =
      std::tuple(ipc::field("uuid", &OpEntry::uuid), ipc::field("name", &OpEntry::name),
                 ipc::field("level", &OpEntry::level).defaulted(),
                 ipc::field("bypassesPlayerLimit", &OpEntry::bypasses_player_limit).defaulted());
};

// The lists as stored in `runtime`; a missing or blank file is an empty list.
Result<std::vector<WhitelistEntry>> read_whitelist(const std::filesystem::path& runtime);
Result<std::vector<OpEntry>> read_ops(const std::filesystem::path& runtime);

// The profile service's answer for one player: its id dashed, its spelling of the name. Parse
// failures are the Io error of the record reader, labelled `url`.
Result<WhitelistEntry> read_profile_answer(std::string_view body, std::string_view url);

// The entry this server will know the typed name by: the profile service's UUID and spelling
// when the server is in online mode, the offline UUID of the trimmed name otherwise.
Result<WhitelistEntry> resolve_player(const std::filesystem::path& runtime, std::string_view typed);

// Read, change and write under the file's own lock: the same player (by UUID, or by name when
// either has none) is replaced and moved to the end; a removal drops every entry whose UUID or
// name equals the key, ignoring ASCII case.
Result<std::vector<WhitelistEntry>> add_whitelist_entry(const std::filesystem::path& runtime, WhitelistEntry entry);
Result<std::vector<WhitelistEntry>> remove_whitelist_entry(const std::filesystem::path& runtime, std::string_view key);
Result<std::vector<OpEntry>> add_op_entry(const std::filesystem::path& runtime, OpEntry entry);
Result<std::vector<OpEntry>> remove_op_entry(const std::filesystem::path& runtime, std::string_view key);

void register_server_whitelist_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
