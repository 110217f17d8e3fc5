/*
 * Declares the account commands, which the front end reaches by name once
 * register_account_commands has added them to a registry.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accounts/account.hpp"
#include "accounts/keychain.hpp"
#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"

namespace quarnel::accounts {

Result<std::vector<Account>> list_accounts(core::App& app);
Result<std::optional<Account>> get_active_account(core::App& app);
Result<std::monostate> set_active_account(core::App& app, std::string id);
Result<Account> add_offline_account(core::App& app, std::string name);
// Success means that the record is gone, not that the tokens are: look at the returned
// RemovedAccount for that.
Result<RemovedAccount> remove_account(core::App& app, std::string id);

// The active account as stored, or none.
Result<std::optional<Account>> load_account_store(const core::App& app);

void register_account_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::accounts
