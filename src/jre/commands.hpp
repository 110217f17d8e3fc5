#pragma once

#include <string>
#include <variant>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"

// The command that fetches Quarnel's own Java runtime for an instance.
namespace quarnel::jre {

Result<std::monostate> ensure_instance_jre(core::App& app, std::string id);

void register_jre_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::jre
