#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::accounts {

// The player model of a skin. The tokens are the skin upload's form values, case included.
enum class SkinVariant { Classic, Slim };

inline constexpr util::EnumName<SkinVariant> skin_variant_names[] = {
    {SkinVariant::Classic, "classic", "Classic"},
    {SkinVariant::Slim, "slim", "Slim"},
};

constexpr std::span<const util::EnumName<SkinVariant>> enum_names(SkinVariant) {
  return skin_variant_names;
}
constexpr ipc::TypeMeta type_meta(SkinVariant) {
  return {"quarnel_lib::accounts::microsoft::mc_services", "SkinVariant",
          " Player model variant. Serialises to the lowercase strings the\n"
          " `POST /minecraft/profile/skins` form field expects and the front end's toggle uses."};
}

QUARNEL_TOKEN_ENUM_JSON(SkinVariant)

}  // namespace quarnel::accounts
