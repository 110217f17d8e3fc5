#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::update {

// update_check, update_install, update_dismiss, update_clear_dismissed, update_skipped_version,
// changelog_mark_seen, in that order.
void register_update_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::update
