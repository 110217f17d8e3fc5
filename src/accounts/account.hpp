/*
 * Holds the records that make up account.json, together with two older shapes of that file. Each
 * record pairs plain members with a `kFields` tuple that ties a JSON name to each member, so a new
 * member has to be added in both places. AccountFile owns the accounts by value and marks the
 * active one by its id.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The stored accounts: the records of account.json and what the front end sees of them.
namespace quarnel::accounts {

// Decides more than a label: removing an account skips the credential store when the kind is
// Offline.
enum class AccountKind { Offline, Microsoft };

inline constexpr util::EnumName<AccountKind> account_kind_names[] = {
    {AccountKind::Offline, "offline", "Offline"},
    {AccountKind::Microsoft, "microsoft", "Microsoft"},
};
// The parameter has no name because only its type counts: it selects this overload for
// AccountKind.
constexpr std::span<const util::EnumName<AccountKind>> enum_names(AccountKind) {
  return account_kind_names;
}
QUARNEL_TOKEN_ENUM_JSON(AccountKind)
constexpr ipc::TypeMeta type_meta(AccountKind) {
  return {"quarnel_lib::accounts::store", "AccountKind",
          " Offline accounts have nothing to protect; Microsoft accounts keep secrets in the\n"
          " credential store."};
}

struct Account {
  std::string id;
  AccountKind kind = AccountKind::Offline;
  std::string name;
  std::string uuid;
  std::optional<double> expires_at;

  // The defaulted comparison covers each member, so a member added later takes part without a
  // change here.
  bool operator==(const Account&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::store", "Account",
                                         " One stored account."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &Account::id)
          .doc(
              " Local identifier: \"of-\" or \"ms-\" and a random UUID; also the user name of the\n"
              " account's credential-store entries."),
      ipc::field("kind", &Account::kind),
      ipc::field("name", &Account::name).doc(" The game user name."),
      ipc::field("uuid", &Account::uuid).doc(" The game UUID, hyphenated."),
      ipc::field("expires_at", &Account::expires_at)
          .doc(" Unix seconds at which the game access token expires; null for offline accounts."));
};

struct AccountFile {
  // A freshly built file already carries the current version, so a first save needs no extra step.
  std::uint32_t version = 3;
  std::vector<Account> accounts;
  // An id rather than an index, so removing or reordering accounts can't make it point at a
  // neighbour. The type doesn't enforce that the id exists in `accounts`.
  std::optional<std::string> active_id;

  bool operator==(const AccountFile&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::store", "AccountFile",
                                         " The content of `account.json`."};
  static constexpr auto kFields = std::tuple(ipc::field("version", &AccountFile::version),
                                             ipc::field("accounts", &AccountFile::accounts),
                                             ipc::field("active_id", &AccountFile::active_id));

  // The account that `active_id` names, if it names one.
  const Account* active() const;
  // Hands out a bare pointer without ownership, which allows changes in place. Read what you need
  // before records are removed, as remove_account does with the kind.
  Account* find(std::string_view id);
};

// Older shapes, read once and migrated.
struct LegacyV2Account {
  // There is no kind in this shape, and Account::kind defaults to Offline, so a migration has to
  // set the kind itself for a Microsoft account.
  std::string id;
  std::string name;
  std::string uuid;
  std::optional<double> expires_at;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::store", "LegacyV2Account"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &LegacyV2Account::id), ipc::field("name", &LegacyV2Account::name),
                 ipc::field("uuid", &LegacyV2Account::uuid),
                 ipc::field("expires_at", &LegacyV2Account::expires_at));
};
struct LegacyV2 {
  // Starts at 0, so a default-built record doesn't pass for a real version 2 file.
  std::uint32_t version = 0;
  std::vector<LegacyV2Account> accounts;
  std::optional<std::string> active_id;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::store", "LegacyV2"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &LegacyV2::version),
                                             ipc::field("accounts", &LegacyV2::accounts),
                                             ipc::field("active_id", &LegacyV2::active_id));
};
// A single account without a list, an id or an expiry time; a migrated record needs its id from
// elsewhere.
struct LegacyV1 {
  std::string name;
  std::string uuid;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::accounts::store", "LegacyV1"};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &LegacyV1::name), ipc::field("uuid", &LegacyV1::uuid));
};

}  // namespace quarnel::accounts
