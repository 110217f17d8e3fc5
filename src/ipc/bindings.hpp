#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ipc/command.hpp"
#include "ipc/type_desc.hpp"

namespace quarnel::ipc {

// The front end's typed bindings module: one camelCase function per command (fallible ones
// answer {status: "ok", data} or {status: "error", error}), the events with their payload
// types, and one declaration per named type with its documentation.
std::string write_bindings(const std::vector<CommandDesc>& commands,
                           const std::vector<std::pair<std::string, TypeDesc>>& events,
                           const TypeCatalog& catalog);

}  // namespace quarnel::ipc
