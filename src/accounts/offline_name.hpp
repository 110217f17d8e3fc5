#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "error/error.hpp"
#include "model/offline_name_rejection.hpp"

// Offline players: the name rules and the name-derived game UUID.
namespace quarnel::accounts {

// 3 to 16 characters, each an ASCII letter, digit or underscore; lengths count characters.
std::optional<OfflineNameRejection> validate_offline_name(std::string_view name);

// The game's offline UUID: MD5 of "OfflinePlayer:" + name, stamped as version 3.
std::string offline_uuid(std::string_view name);

// Finds the account with the trimmed name's UUID, or appends a new offline account (active when
// none is). Changes the store in memory only.
Result<Account> add_offline(AccountFile& store, std::string_view name);

}  // namespace quarnel::accounts
