#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::launcher_import {

// The launcher import's commands: discovery, folder inspection, version check, the run and
// opening the source folder afterwards.
void register_import_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::launcher_import
