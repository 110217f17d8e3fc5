#include "accounts/offline_name.hpp"

#include "accounts/crypto.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::accounts {

std::optional<OfflineNameRejection> validate_offline_name(std::string_view name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++chars) {
    const std::size_t len = util::utf8_sequence_length(name, i);
    i += len == 0 ? 1 : len;
  }
  if (chars < 3) return OfflineNameRejection::TooShort;
  if (chars > 16) return OfflineNameRejection::TooLong;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return OfflineNameRejection::InvalidChars;
  }
  return std::nullopt;
}

std::string offline_uuid(std::string_view name) {
  std::string digest = md5("OfflinePlayer:" + std::string(name));
  digest[6] = static_cast<char>((digest[6] & 0x0F) | 0x30);
  digest[8] = static_cast<char>((digest[8] & 0x3F) | 0x80);
  return util::uuid_text(digest);
}

Result<Account> add_offline(AccountFile& store, std::string_view raw) {
  const std::string name(util::trim_white_space(raw));
  if (auto rejection = validate_offline_name(name)) {
    return error::fail(error::variants::OfflineNameInvalid{.name = name, .reason = *rejection});
  }
  const std::string uuid = offline_uuid(name);
  for (const auto& a : store.accounts)
    if (a.uuid == uuid) return a;
  Account added{.id = "of-" + util::random_uuid_v4(),
                .kind = AccountKind::Offline,
                .name = name,
                .uuid = uuid,
                .expires_at = std::nullopt};
  store.accounts.push_back(added);
  if (!store.active_id) store.active_id = added.id;
  return added;
}

}  // namespace quarnel::accounts
