#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "error/error.hpp"

// Microsoft sign-in through the browser, and keeping its tokens fresh.
namespace quarnel::accounts::microsoft {

// The OAuth client id: the build option, which tests may replace.
std::string client_id();
void set_client_id(std::string id);

// The sign-in from the write gate to the stored account.
Result<Account> begin_microsoft_signin(core::App& app);

// Finds the account by game UUID (name, expiry and kind updated) or appends a new "ms-" account
// and makes it active. In memory only.
Account upsert_microsoft_account(AccountFile& store, std::string_view uuid, std::string_view name,
                                 double expires_at);

// The refresh: the whole chain again from the stored refresh token, then both tokens and the
// account. Refreshes of one account never overlap.
Result<Account> refresh_microsoft_account(const data_root::DataRoot& root, std::string_view id);

// A usable game access token, refreshing first when it expires within 120 seconds.
Result<std::string> fresh_access_token(const data_root::DataRoot& root, std::string_view id);

// Before a launch: refreshes a due Microsoft account and never fails; a failure is logged and
// the stored record is returned.
Account refresh_for_launch(const data_root::DataRoot& root, const Account& account);

// One pass of the background refresh (accounts due within 300 seconds, one at a time).
void refresh_due_accounts(const data_root::DataRoot& root);
// The background task: a pass every 60 seconds for the life of the process, on a copy of
// the data root.
void start_background_refresh(const data_root::DataRoot& root);

}  // namespace quarnel::accounts::microsoft
