#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "worlds/nbt.hpp"

// The game's saved multiplayer list, `servers.dat` in an instance's game folder.
namespace quarnel::worlds {

// The form under which two spellings of one address count as the same server: trimmed, ASCII
// letters lower-cased, a trailing ":25565" dropped.
std::string server_address_key(std::string_view address);
// The key of an entry's String `ip`; empty when the entry is no compound or has none.
std::string entry_address_key(const nbt::Tag& entry);

// One server of the list as the front end shows it.
struct SavedServer {
  std::string name;
  std::string address;

  bool operator==(const SavedServer&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::worlds", "SavedServer",
                                         " A server of an instance's multiplayer list."};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &SavedServer::name).doc(" Empty when the entry has none."),
                 ipc::field("address", &SavedServer::address)
                     .doc(" The entry's `ip` as stored: host or host:port."));
};

// The servers of a parsed list in file order, skipping entries that are no compound or have no
// String `ip`; none when the root holds no `servers` list. Never fails.
std::vector<SavedServer> saved_servers_of(const nbt::NamedTag& root);

// A `servers.dat` past this is refused (the game's list of a few hundred servers is kilobytes).
inline constexpr std::uint64_t kServersDatCap = 16ull << 20;

// The servers of a `servers.dat`; none when the file does not exist.
Result<std::vector<SavedServer>> read_saved_servers(const std::filesystem::path& servers_dat);

// A new list: a root holding only an empty `servers` list.
nbt::NamedTag empty_servers_dat_root();
// The root's `servers` list, an empty one added when missing; ServersDatParse when the root is
// no compound or `servers` is no list.
Result<nbt::List*> servers_list_mut(nbt::NamedTag& root);
// A new entry {name, ip} at the end.
Result<void> append_saved_server(nbt::NamedTag& root, std::string_view name, std::string_view address);
// Removes the entry at `index` only when its String `ip` is byte for byte `expected`, so a list
// that changed since it was shown loses nothing by mistake; SavedServerListChanged otherwise.
Result<void> remove_saved_server_at(nbt::NamedTag& root, std::uint32_t index, std::string_view expected);
// The file bytes: plain NBT, strings in the game's modified UTF-8.
Result<std::string> encode_servers_dat(const nbt::NamedTag& root);
// The whole tree of a `servers.dat`, every tag kept; none when the file does not exist.
Result<std::optional<nbt::NamedTag>> read_servers_dat_tree(const std::filesystem::path& servers_dat);

// SavedServerNameInvalid unless the trimmed name is 1 to 128 characters without control
// characters (C0, DEL, C1).
Result<void> saved_server_name_check(std::string_view name);

// The saved-server list as settings sync holds it: each entry's whole compound, every member
// kept, in list order.
using SyncServerEntry = std::map<std::string, nbt::Tag, std::less<>>;
using SyncServerList = std::vector<SyncServerEntry>;

// A list of compounds; the failure text otherwise.
tl::expected<SyncServerList, std::string> server_list_from_nbt(nbt::Tag value);
// The bytes of a `servers.dat`; no `servers` member is an empty list.
tl::expected<SyncServerList, std::string> parse_servers_dat(std::string_view bytes);
// An instance's own file; none when it does not exist. A file that does not parse is a Damaged
// SettingsSyncFile error, logged.
Result<std::optional<SyncServerList>> read_servers_dat(const std::filesystem::path& servers_dat);

enum class PinOutcome { Unchanged, Moved, Inserted, Created };
std::string_view pin_outcome_name(PinOutcome outcome);

// Puts the server first in the list: an entry with its key moves to the top, or a new entry
// {name, ip} goes there. The file is replaced whole, after its old bytes were saved as
// `servers.dat.bak`; a file that is not a saved-server list is left untouched.
Result<PinOutcome> pin_featured_server(const std::filesystem::path& servers_dat,
                                       std::string_view name, std::string_view address);

// The launch's pin: logs what it did and never fails. Nothing when `address` is empty.
void run_featured_pin(const std::filesystem::path& servers_dat, std::string_view name,
                      std::string_view address);

}  // namespace quarnel::worlds
