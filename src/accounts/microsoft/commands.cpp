#include "accounts/microsoft/commands.hpp"

#include "accounts/microsoft/signin.hpp"
#include "data_root/folders/write_guard.hpp"

namespace quarnel::accounts::microsoft {

namespace {

Result<Account> begin_signin_command(core::App& app) { return begin_microsoft_signin(app); }

Result<Account> refresh_command(core::App& app, std::string id) {
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable)
    return error::fail(std::move(usable.error()));
  return refresh_microsoft_account(app.data_root(), id);
}

}  // namespace

void register_signin_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&begin_signin_command>(
      "begin_microsoft_signin", ipc::Mode::Async, {"app"},
      " Begins a Microsoft sign-in: opens the browser, exchanges the authorization code for\n"
      " tokens, asks the game services for the profile, stores the account and returns it."));
  registry.add(ipc::def_command<&refresh_command>(
      "refresh_microsoft_account", ipc::Mode::Async, {"app", "id"},
      " Refreshes a Microsoft account's tokens now and returns the updated account."));
}

}  // namespace quarnel::accounts::microsoft
