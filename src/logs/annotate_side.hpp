/*
 * Ties the client and server choice to the lower-case tokens it has in JSON and to its type
 * metadata, where enum_names and type_meta take an AnnotateSide only so that overload resolution
 * finds them, as neither reads the value passed.
 */
#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::logs {

// Which surface asks for log annotations; selects the side-scoped hints.
enum class AnnotateSide { Client, Server };

inline constexpr util::EnumName<AnnotateSide> annotate_side_names[] = {
    {AnnotateSide::Client, "client", "Client"},
    {AnnotateSide::Server, "server", "Server"},
};

constexpr std::span<const util::EnumName<AnnotateSide>> enum_names(AnnotateSide) {
  return annotate_side_names;
}
constexpr ipc::TypeMeta type_meta(AnnotateSide) {
  return {"quarnel_lib::logs::diagnose::annotate", "AnnotateSide",
          " Which surface is asking for annotations. Command input only: selects the\n"
          " side-scoped hints of the client's log viewer or a server's console."};
}

QUARNEL_TOKEN_ENUM_JSON(AnnotateSide)

}  // namespace quarnel::logs

