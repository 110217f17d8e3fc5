#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

// The credential-store entries of a Microsoft account: user = the account's id.
namespace quarnel::accounts {

inline constexpr std::string_view kMicrosoftRefreshService = "quarnel-microsoft-refresh";
inline constexpr std::string_view kMcAccessService = "quarnel-mc-access";

struct RemovedAccount {
  bool keyring_cleared = true;
  std::optional<std::string> details;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::commands", "RemovedAccount",
                                         " What removing an account left behind."};
  static constexpr auto kFields = std::tuple(
      ipc::field("keyring_cleared", &RemovedAccount::keyring_cleared)
          .doc(" True when both credential-store entries of the account are gone."),
      ipc::field("details", &RemovedAccount::details)
          .doc(" Null when cleared; otherwise the failed deletions' texts joined with \"; \"."));
};

// Deletes both entries, the refresh token first; a failure is logged and reported, never
// returned as an error.
RemovedAccount delete_account_tokens(std::string_view account_id);

}  // namespace quarnel::accounts
