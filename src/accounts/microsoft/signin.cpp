#include "accounts/microsoft/signin.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "accounts/crypto.hpp"
#include "accounts/keychain.hpp"
#include "accounts/microsoft/chain.hpp"
#include "accounts/microsoft/http.hpp"
#include "accounts/microsoft/oauth.hpp"
#include "accounts/skins.hpp"
#include "accounts/store.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "platform/credential_store.hpp"
#include "platform/shell.hpp"
#include "quarnel/build_config.hpp"
#include "util/uuid.hpp"

namespace quarnel::accounts::microsoft {

namespace {

std::mutex& client_id_lock() {
  static std::mutex lock;
  return lock;
}
std::string& client_id_slot() {
  static std::string id = build::kMsClientId;
  return id;
}

// Its own stage, so that the screens can say what it means instead of naming a step that was
// never reached.
Error not_configured() {
  return auth_failed("not_configured", "this build of Quarnel has no Microsoft application (client) id");
}

// One lock per account id, so that two refreshes never redeem the same refresh token.
std::shared_ptr<std::mutex> refresh_lock(std::string_view id) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[std::string(id)];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

Result<void> store_tokens(std::string_view id, std::string_view refresh_token,
                          std::string_view access_token) {
  if (auto w = platform::write_secret(kMicrosoftRefreshService, id, refresh_token); !w) return w;
  return platform::write_secret(kMcAccessService, id, access_token);
}

// The refresh with the account's refresh lock already held.
Result<Account> refresh_locked(const data_root::DataRoot& root, std::string_view id) {
  auto stored = platform::read_secret(kMicrosoftRefreshService, id);
  if (!stored) return error::fail(std::move(stored.error()));
  if (!*stored) {
    return error::fail(
        auth_failed("refresh", "no refresh token found for account " + std::string(id)));
  }
  const std::string client = client_id();
  if (client.empty()) return error::fail(not_configured());
  auto tokens = redeem_at_token_endpoint(
      "refresh", "client_id=" + client + "&grant_type=refresh_token&refresh_token=" +
                     percent_encode(**stored) + "&scope=" + percent_encode(kScope));
  if (!tokens) return error::fail(std::move(tokens.error()));
  auto chain = game_profile_chain(tokens->access_token);
  if (!chain) return error::fail(std::move(chain.error()));
  const double expires_at = now_seconds() + static_cast<double>(chain->login.expires_in);

  const auto file = root.account_json_path();
  Account updated;
  {
    auto lock = lock_account_store();
    auto store = load_accounts(file);
    if (!store) return error::fail(std::move(store.error()));
    Account* account = store->find(id);
    if (!account) {
      return error::fail(
          auth_failed("refresh", "account " + std::string(id) + " no longer exists"));
    }
    account->name = chain->profile.name;
    account->uuid = chain->uuid;
    account->expires_at = expires_at;
    account->kind = AccountKind::Microsoft;
    updated = *account;
    if (auto kept = store_tokens(id, tokens->refresh_token, chain->login.access_token); !kept)
      return error::fail(std::move(kept.error()));
    if (auto saved = save_accounts(file, *store); !saved)
      return error::fail(std::move(saved.error()));
  }
  prefetch_skin(root.skins_dir(), updated.uuid);
  return updated;
}

bool due(const Account& account, double now, double window) {
  return !account.expires_at || now + window >= *account.expires_at;
}

}  // namespace

std::string client_id() {
  std::lock_guard lock(client_id_lock());
  return client_id_slot();
}

void set_client_id(std::string id) {
  std::lock_guard lock(client_id_lock());
  client_id_slot() = std::move(id);
}

Account upsert_microsoft_account(AccountFile& store, std::string_view uuid, std::string_view name,
                                 double expires_at) {
  for (auto& a : store.accounts) {
    if (a.uuid != uuid) continue;
    a.name = std::string(name);
    a.expires_at = expires_at;
    a.kind = AccountKind::Microsoft;
    return a;
  }
  Account added{.id = "ms-" + util::random_uuid_v4(),
                .kind = AccountKind::Microsoft,
                .name = std::string(name),
                .uuid = std::string(uuid),
                .expires_at = expires_at};
  store.accounts.push_back(added);
  store.active_id = added.id;
  return added;
}

Result<Account> begin_microsoft_signin(core::App& app) {
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable)
    return error::fail(std::move(usable.error()));
  const std::string client = client_id();
  // Without a client id there is nothing Microsoft would accept: open nothing.
  if (client.empty()) return error::fail(not_configured());
  const PkcePair pkce = pkce_pair();
  const std::string state = random_state();
  auto listener = LoopbackListener::bind();
  if (!listener) return error::fail(std::move(listener.error()));
  const std::string redirect = listener->redirect_uri();
  if (auto opened = platform::current_shell()->open_url(
          authorize_url(client, redirect, pkce.challenge, state));
      !opened) {
    diag::write("msauth: could not open the browser for sign-in: " + opened.error());
    return error::fail(auth_failed("open_browser", opened.error()));
  }
  const auto secs = listener_timeout_secs();
  const auto now = std::chrono::steady_clock::now();
  // A wait too long to represent is a wait without a practical limit.
  const auto max_secs =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::time_point::max() - now)
                                     .count() /
                                 2);
  const auto deadline = now + std::chrono::seconds(std::min<std::uint64_t>(secs, max_secs));
  auto outcome = listener->wait(deadline, state);
  if (!outcome) return error::fail(std::move(outcome.error()));
  if (const auto* denied = std::get_if<CallbackDenied>(&*outcome))
    return error::fail(auth_failed("microsoft_authorize", denied->description));
  const auto& code = std::get<CallbackCode>(*outcome);

  auto tokens = redeem_at_token_endpoint(
      "microsoft_token", "client_id=" + client +
                             "&grant_type=authorization_code&code=" + percent_encode(code.code) +
                             "&code_verifier=" + percent_encode(pkce.verifier) +
                             "&redirect_uri=" + percent_encode(redirect));
  if (!tokens) return error::fail(std::move(tokens.error()));
  auto chain = game_profile_chain(tokens->access_token);
  if (!chain) return error::fail(std::move(chain.error()));
  const double expires_at = now_seconds() + static_cast<double>(chain->login.expires_in);

  const auto file = app.data_root().account_json_path();
  Account account;
  {
    auto lock = lock_account_store();
    auto store = load_accounts(file);
    if (!store) return error::fail(std::move(store.error()));
    account = upsert_microsoft_account(*store, chain->uuid, chain->profile.name, expires_at);
    if (auto kept = store_tokens(account.id, tokens->refresh_token, chain->login.access_token);
        !kept)
      return error::fail(std::move(kept.error()));
    if (auto saved = save_accounts(file, *store); !saved)
      return error::fail(std::move(saved.error()));
  }
  prefetch_skin(app.data_root().skins_dir(), account.uuid);
  return account;
}

Result<Account> refresh_microsoft_account(const data_root::DataRoot& root, std::string_view id) {
  auto lock = refresh_lock(id);
  std::lock_guard held(*lock);
  return refresh_locked(root, id);
}

Result<std::string> fresh_access_token(const data_root::DataRoot& root, std::string_view id) {
  auto lock = refresh_lock(id);
  std::lock_guard held(*lock);
  std::optional<Account> account;
  {
    auto store_lock = lock_account_store();
    auto store = load_accounts(root.account_json_path());
    if (!store) return error::fail(std::move(store.error()));
    if (const Account* found = store->find(id)) account = *found;
  }
  if (!account)
    return error::fail(auth_failed("cosmetics", "account " + std::string(id) + " not found"));
  // Read under the account's refresh lock, so a refresh that finished while this call waited
  // is seen and not repeated.
  if (due(*account, now_seconds(), 120)) {
    if (auto refreshed = refresh_locked(root, id); !refreshed)
      return error::fail(std::move(refreshed.error()));
  }
  auto token = platform::read_secret(kMcAccessService, id);
  if (!token) return error::fail(std::move(token.error()));
  if (!*token) return error::fail(auth_failed("cosmetics", "no MC access token in keyring"));
  return std::move(**token);
}

Account refresh_for_launch(const data_root::DataRoot& root, const Account& account) {
  if (account.kind == AccountKind::Offline || !account.expires_at) return account;
  if (*account.expires_at > now_seconds() + 120.0) return account;
  auto lock = refresh_lock(account.id);
  std::lock_guard held(*lock);
  auto refreshed = refresh_locked(root, account.id);
  if (!refreshed) {
    diag::write("launch: MS token refresh failed for " + account.id +
                ", launching with stored token: " + refreshed.error().message());
    return account;
  }
  return std::move(*refreshed);
}

void refresh_due_accounts(const data_root::DataRoot& root) {
  const double now = now_seconds();
  Result<AccountFile> store;
  {
    auto lock = lock_account_store();
    store = load_accounts(root.account_json_path());
  }
  if (!store) {
    diag::write("microsoft refresh: list_accounts failed: " + store.error().message());
    return;
  }
  for (const auto& a : store->accounts) {
    if (a.kind != AccountKind::Microsoft || !a.expires_at || *a.expires_at > now + 300) continue;
    if (auto done = refresh_microsoft_account(root, a.id); !done) {
      diag::write("microsoft refresh: failed for account " + a.id + ": " + done.error().message());
    }
  }
}

void start_background_refresh(const data_root::DataRoot& root) {
  std::thread([root] {
    while (true) {
      refresh_due_accounts(root);
      std::this_thread::sleep_for(std::chrono::seconds(60));
    }
  }).detach();
}

}  // namespace quarnel::accounts::microsoft
