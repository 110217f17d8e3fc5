/*
 * Names the grammars a range string can be written in and ties the enumerators to their text
 * tokens and descriptions. The functions take a RangeFamily only so that overload resolution picks
 * this enum; the value passed is ignored.
 */
#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// Which grammar a declared range string is written in; it travels with every range.
enum class RangeFamily { Maven, FabricPredicate, QuiltPredicate };

inline constexpr util::EnumName<RangeFamily> range_family_names[] = {
    {RangeFamily::Maven, "maven", "Maven"},
    {RangeFamily::FabricPredicate, "fabric_predicate", "FabricPredicate"},
    {RangeFamily::QuiltPredicate, "quilt_predicate", "QuiltPredicate"},
};
// These entries carry no enumerator, so they are matched by position and must keep the order of
// range_family_names.
inline constexpr std::string_view range_family_docs[] = {
    " Maven version range (brackets and parentheses); a bare version is a soft requirement.",
    " Predicate grammar; a term without operator means \"=\".",
    " Predicate grammar; a term without operator means \"^\".",
};

constexpr std::span<const util::EnumName<RangeFamily>> enum_names(RangeFamily) {
  return range_family_names;
}
constexpr std::span<const std::string_view> variant_docs(RangeFamily) { return range_family_docs; }
constexpr ipc::TypeMeta type_meta(RangeFamily) {
  return {"quarnel_lib::mods::version_range", "RangeFamily",
          " Which grammar a raw version-range string uses."};
}

QUARNEL_TOKEN_ENUM_JSON(RangeFamily)

}  // namespace quarnel::mods

