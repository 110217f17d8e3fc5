#pragma once

#include "error/error.hpp"
#include "ipc/codec.hpp"

namespace quarnel::ipc {

// The application error crosses the boundary only as a rejection or inside event payloads;
// it is described once under its registered path.
template <>
struct Codec<Error> {
  static void write(util::OrderedJson& out, const Error& e) { out = error::error_to_ordered(e); }
  static TypeDesc describe(TypeCatalog& catalog);
  static std::string expecting() { return "internally tagged enum Error"; }
};

inline constexpr std::string_view kErrorPath = "quarnel_lib::error::Error";

}  // namespace quarnel::ipc
