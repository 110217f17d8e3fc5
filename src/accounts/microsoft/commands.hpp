#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::accounts::microsoft {
void register_signin_commands(ipc::CommandRegistry& registry);
}  // namespace quarnel::accounts::microsoft
