#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "worlds/nbt.hpp"

// The game's saved multiplayer list, `servers.dat` in an instance's game folder.
namespace quarnel::worlds {

// The form under which two spellings of one address count as the same server: trimmed, ASCII
// letters lower-cased, a trailing ":25565" dropped.
std::string server_address_key(std::string_view address);
// The key of an entry's String `ip`; empty when the entry is no compound or has none.
std::string entry_address_key(const nbt::Tag& entry);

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
