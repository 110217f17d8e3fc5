#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::network {

// Whether a placed file's bytes came over the network for this task; independent of how the
// file was then placed.
enum class Fetched { Downloaded, Cached };

inline constexpr util::EnumName<Fetched> fetched_names[] = {
    {Fetched::Downloaded, "downloaded", "Downloaded"},
    {Fetched::Cached, "cached", "Cached"},
};

constexpr std::span<const util::EnumName<Fetched>> enum_names(Fetched) { return fetched_names; }
constexpr ipc::TypeMeta type_meta(Fetched) {
  return {"quarnel_lib::tasks", "Fetched",
          " Whether the bytes were pulled over the network for this task or were already in\n"
          " the shared jar cache from an earlier install."};
}

QUARNEL_TOKEN_ENUM_JSON(Fetched)

}  // namespace quarnel::network
