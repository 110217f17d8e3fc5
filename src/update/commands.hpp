#pragma once

#include "ipc/dispatcher.hpp"

namespace quarnel::update {

// update_check, update_install, update_dismiss, update_clear_dismissed, update_skipped_version,
// in that order; the command table has the version pair next, then changelog_mark_seen.
void register_update_commands(ipc::CommandRegistry& registry);
void register_changelog_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::update
