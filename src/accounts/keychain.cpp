#include "accounts/keychain.hpp"

#include "diag/diag.hpp"
#include "platform/credential_store.hpp"

namespace quarnel::accounts {

RemovedAccount delete_account_tokens(std::string_view account_id) {
  RemovedAccount out;
  std::string details;
  for (const auto service : {kMicrosoftRefreshService, kMcAccessService}) {
    auto deleted = platform::delete_secret(service, account_id);
    if (deleted) continue;
    const std::string text = deleted.error().message();
    diag::write("remove_account: failed to delete a token for " + std::string(account_id) + ": " +
                text);
    if (!details.empty()) details += "; ";
    details += text;
    out.keyring_cleared = false;
  }
  if (!out.keyring_cleared) out.details = std::move(details);
  return out;
}

}  // namespace quarnel::accounts
