/*
 * Ties each part of an installation to its wire token and declared name, which the generic
 * token-enum codec uses to read, write and describe it.
 */
#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::instances {

// The part of an installation that a checked file belongs to.
enum class VerifyCategory { Client, Libraries, Assets, Jre, ProfileJson };

inline constexpr util::EnumName<VerifyCategory> verify_category_names[] = {
    {VerifyCategory::Client, "client", "Client"},
    {VerifyCategory::Libraries, "libraries", "Libraries"},
    {VerifyCategory::Assets, "assets", "Assets"},
    {VerifyCategory::Jre, "jre", "Jre"},
    {VerifyCategory::ProfileJson, "profile_json", "ProfileJson"},
};

// The argument only selects the overload, so generic code can call `enum_names(E{})` for whichever
// enum it holds.
constexpr std::span<const util::EnumName<VerifyCategory>> enum_names(VerifyCategory) {
  return verify_category_names;
}
constexpr ipc::TypeMeta type_meta(VerifyCategory) {
  return {"quarnel_lib::verify", "VerifyCategory",
          " The part of an installation that a file belongs to."};
}

QUARNEL_TOKEN_ENUM_JSON(VerifyCategory)

}  // namespace quarnel::instances
