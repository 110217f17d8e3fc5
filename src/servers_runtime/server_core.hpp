#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::servers_runtime {

// A server's core software. The first five share LoaderKind's tokens; Paper and Purpur exist
// only for servers and are the only cores that take plugins.
enum class ServerCore { Vanilla, Fabric, Quilt, Forge, NeoForge, Paper, Purpur };

inline constexpr util::EnumName<ServerCore> server_core_names[] = {
    {ServerCore::Vanilla, "vanilla", "Vanilla"},    {ServerCore::Fabric, "fabric", "Fabric"},
    {ServerCore::Quilt, "quilt", "Quilt"},          {ServerCore::Forge, "forge", "Forge"},
    {ServerCore::NeoForge, "neoforge", "NeoForge"}, {ServerCore::Paper, "paper", "Paper"},
    {ServerCore::Purpur, "purpur", "Purpur"},
};

constexpr std::span<const util::EnumName<ServerCore>> enum_names(ServerCore) {
  return server_core_names;
}
constexpr ipc::TypeMeta type_meta(ServerCore) {
  return {"quarnel_lib::servers_runtime::schema", "ServerCore",
          " Server core software. A superset of the client `LoaderKind`, wire-compatible for\n"
          " the five mod loaders; Paper and Purpur are server-only. Convert at every boundary."};
}

QUARNEL_TOKEN_ENUM_JSON(ServerCore)

}  // namespace quarnel::servers_runtime

