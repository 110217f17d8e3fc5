#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "accounts/account.hpp"
#include "error/error.hpp"

// account.json: the accounts and the choice of the active one.
namespace quarnel::accounts {

inline constexpr std::string_view kAccountFileLabel = "<app data dir>/account.json";

// The store at `file`, migrated to the current shape (and written back only when it was
// migrated). A missing file is an empty store and creates nothing.
Result<AccountFile> load_accounts(const std::filesystem::path& file);

// Writes the whole store through the record writer, creating its folder.
Result<void> save_accounts(const std::filesystem::path& file, const AccountFile& store);

// Every read-modify-write of account.json in the process holds this lock from its load to its
// save, so two writers never lose each other's change. Nothing slow runs under it.
std::unique_lock<std::mutex> lock_account_store();

Result<void> set_active(AccountFile& store, std::string_view id);  // AccountNotSet when unknown
void remove_account_record(AccountFile& store, std::string_view id);

}  // namespace quarnel::accounts
