/*
 * Carries out the account commands as thin steps around account.json. The readers lock the store
 * and load the file afresh; the writers go through change_store, which adds the check of the data
 * root and the save. No state is kept here between calls, so the file is the only source of truth.
 * Removal has a second stage: once the record is gone from the file, the tokens are deleted
 * outside the lock.
 */
#include "accounts/commands.hpp"

#include "accounts/offline_name.hpp"
#include "accounts/store.hpp"
#include "data_root/folders/write_guard.hpp"

namespace quarnel::accounts {

// Takes no lock itself; get_active_account calls it with the lock held. The account is returned as
// a copy because `store` ends with this function.
Result<std::optional<Account>> load_account_store(const core::App& app) {
  auto store = load_accounts(app.data_root().account_json_path());
  if (!store) return error::fail(std::move(store.error()));
  if (const Account* active = store->active()) return std::optional<Account>(*active);
  return std::optional<Account>();
}

Result<std::vector<Account>> list_accounts(core::App& app) {
  auto lock = lock_account_store();
  auto store = load_accounts(app.data_root().account_json_path());
  if (!store) return error::fail(std::move(store.error()));
  return std::move(store->accounts);
}

Result<std::optional<Account>> get_active_account(core::App& app) {
  auto lock = lock_account_store();
  return load_account_store(app);
}

namespace {

// The write gate, then one locked load-change-save; a change that fails saves nothing.
template <class T, class Change>
Result<T> change_store(const core::App& app, Change change) {
  // Comes before the lock and the load, so a refused change leaves the file untouched, for example
  // while the data folder is being moved.
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable)
    return error::fail(std::move(usable.error()));
  const auto file = app.data_root().account_json_path();
  // Held from the load to the end of the save. If it were released in between, two changes could
  // start from the same content and the later save would undo the earlier one.
  auto lock = lock_account_store();
  auto store = load_accounts(file);
  if (!store) return error::fail(std::move(store.error()));
  Result<T> result = change(*store);
  // Whatever the change did to `store` before failing is dropped here with the local copy.
  if (!result) return result;
  if (auto saved = save_accounts(file, *store); !saved)
    return error::fail(std::move(saved.error()));
  return result;
}

}  // namespace

Result<std::monostate> set_active_account(core::App& app, std::string id) {
  return change_store<std::monostate>(app, [&](AccountFile& store) -> Result<std::monostate> {
    if (auto set = set_active(store, id); !set) return error::fail(std::move(set.error()));
    return std::monostate{};
  });
}

Result<Account> add_offline_account(core::App& app, std::string name) {
  return change_store<Account>(app, [&](AccountFile& store) { return add_offline(store, name); });
}

Result<RemovedAccount> remove_account(core::App& app, std::string id) {
  // The bool carries the kind out of the locked section. An unknown id gives false, so removing
  // the same account again still tries to delete tokens that stayed behind the first time.
  auto offline = change_store<bool>(app, [&](AccountFile& store) -> Result<bool> {
    const Account* found = store.find(id);
    const bool was_offline = found && found->kind == AccountKind::Offline;
    // `found` must not be used after this call, which is why the kind was read into a bool first.
    remove_account_record(store, id);
    return was_offline;
  });
  if (!offline) return error::fail(std::move(offline.error()));
  // An offline account never had tokens (signing in turns a record into a Microsoft one), so
  // its removal does not depend on a reachable keyring.
  if (*offline) return RemovedAccount{};
  // Runs after the save, so a locked keyring can't keep the account in the list.
  return delete_account_tokens(id);
}

// The names in braces follow the parameter order of each function.
void register_account_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_accounts>("list_accounts", ipc::Mode::Sync, {"app"},
                                                " Lists all stored accounts."));
  registry.add(ipc::def_command<&get_active_account>(
      "get_active_account", ipc::Mode::Sync, {"app"},
      " Returns the currently active account, or none if no account is set."));
  registry.add(ipc::def_command<&set_active_account>(
      "set_active_account", ipc::Mode::Sync, {"app", "id"},
      " Sets the active account by id. Errors with `AccountNotSet` if the id is unknown."));
  registry.add(ipc::def_command<&remove_account>(
      "remove_account", ipc::Mode::Async, {"app", "id"},
      " Removes an account and its saved tokens. If it was active, the first remaining account\n"
      " becomes active, or none when none remain."));
  registry.add(ipc::def_command<&add_offline_account>(
      "add_offline_account", ipc::Mode::Sync, {"app", "name"},
      " Adds an offline account. Idempotent: the same name gives the same UUID and account."));
}

}  // namespace quarnel::accounts
