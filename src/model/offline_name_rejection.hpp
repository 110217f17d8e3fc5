/*
 * Turns the reasons for refusing an offline name into tokens and back through one name table,
 * which the token-enum JSON support finds by the enum's type. A new reason needs its own row
 * there, as the table is separate from the enum.
 */
#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::accounts {

// Why an offline player name is refused; checked in this order.
enum class OfflineNameRejection { TooShort, TooLong, InvalidChars };

inline constexpr util::EnumName<OfflineNameRejection> offline_name_rejection_names[] = {
    {OfflineNameRejection::TooShort, "too_short", "TooShort"},
    {OfflineNameRejection::TooLong, "too_long", "TooLong"},
    {OfflineNameRejection::InvalidChars, "invalid_chars", "InvalidChars"},
};

constexpr std::span<const util::EnumName<OfflineNameRejection>> enum_names(OfflineNameRejection) {
  return offline_name_rejection_names;
}

QUARNEL_TOKEN_ENUM_JSON(OfflineNameRejection)

constexpr ipc::TypeMeta type_meta(OfflineNameRejection) {
  return {"quarnel_lib::accounts::offline_name", "OfflineNameRejection"};
}

}  // namespace quarnel::accounts
