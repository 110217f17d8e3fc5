#include "accounts/store.hpp"

#include "accounts/crypto.hpp"
#include "ipc/record.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::accounts {

namespace fs = std::filesystem;

const Account* AccountFile::active() const {
  if (!active_id) return nullptr;
  for (const auto& a : accounts)
    if (a.id == *active_id) return &a;
  return nullptr;
}

Account* AccountFile::find(std::string_view id) {
  for (auto& a : accounts)
    if (a.id == id) return &a;
  return nullptr;
}

std::unique_lock<std::mutex> lock_account_store() {
  static std::mutex lock;
  return std::unique_lock(lock);
}

namespace {

// A migration in the current shape, or none when `text` is none of the older shapes.
std::optional<AccountFile> migrated(const std::string& text) {
  if (auto v2 = ipc::read_record<LegacyV2>(text, ""); v2 && v2->version == 2) {
    AccountFile store;
    for (auto& a : v2->accounts) {
      store.accounts.push_back(Account{.id = std::move(a.id),
                                       .kind = AccountKind::Offline,
                                       .name = std::move(a.name),
                                       .uuid = std::move(a.uuid),
                                       .expires_at = a.expires_at});
    }
    store.active_id = std::move(v2->active_id);
    return store;
  }
  if (auto v1 = ipc::read_record<LegacyV1>(text, "")) {
    AccountFile store;
    Account only{.id = "of-" + util::random_uuid_v4(),
                 .kind = AccountKind::Offline,
                 .name = std::move(v1->name),
                 .uuid = std::move(v1->uuid),
                 .expires_at = std::nullopt};
    store.active_id = only.id;
    store.accounts.push_back(std::move(only));
    return store;
  }
  return std::nullopt;
}

}  // namespace

Result<AccountFile> load_accounts(const fs::path& file) {
  const std::string label = file.string();
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    if (ec == std::errc::no_such_file_or_directory) return AccountFile{};
    return error::fail(error::io_error(label, ec));
  }
  if (!util::valid_utf8(text)) {
    return error::fail(
        error::variants::Io{.path = label, .details = "stream did not contain valid UTF-8"});
  }
  if (auto current = ipc::read_record<AccountFile>(text, label); current && current->version == 3)
    return std::move(*current);
  auto store = migrated(text);
  if (!store) {
    return error::fail(error::variants::Io{
        .path = label, .details = "parse: file is neither v3 nor v2 nor v0.1.0 shape: " + text});
  }
  if (auto saved = save_accounts(file, *store); !saved)
    return error::fail(std::move(saved.error()));
  return std::move(*store);
}

Result<void> save_accounts(const fs::path& file, const AccountFile& store) {
  const fs::path parent = file.parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) return error::fail(error::io_error(parent.string(), ec));
  AccountFile written = store;
  written.version = 3;
  return ipc::write_record(file, written, file.string());
}

Result<void> set_active(AccountFile& store, std::string_view id) {
  if (!store.find(id)) return error::fail(error::variants::AccountNotSet{});
  store.active_id = std::string(id);
  return {};
}

void remove_account_record(AccountFile& store, std::string_view id) {
  std::erase_if(store.accounts, [&](const Account& a) { return a.id == id; });
  if (store.active_id && *store.active_id == id) {
    store.active_id =
        store.accounts.empty() ? std::nullopt : std::optional<std::string>(store.accounts[0].id);
  }
}

}  // namespace quarnel::accounts
