#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// How a file from the shared jar cache reached an instance. Read back too: stored task
// reports embed it.
enum class Placement { Linked, Copied };

inline constexpr util::EnumName<Placement> placement_names[] = {
    {Placement::Linked, "linked", "Linked"},
    {Placement::Copied, "copied", "Copied"},
};
inline constexpr std::string_view placement_docs[] = {
    " One physical file, shared with the store and any other instance.",
    " An independent physical copy (link unsupported here, or policy).",
};

constexpr std::span<const util::EnumName<Placement>> enum_names(Placement) {
  return placement_names;
}
constexpr std::span<const std::string_view> variant_docs(Placement) { return placement_docs; }
constexpr ipc::TypeMeta type_meta(Placement) {
  return {"quarnel_lib::mods::store", "Placement", " How a store entry ended up in the instance."};
}

QUARNEL_TOKEN_ENUM_JSON(Placement)

}  // namespace quarnel::mods

