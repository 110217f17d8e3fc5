#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "error/error.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/dispatcher.hpp"

namespace quarnel::commands {

// The History view's page of an instance's journal, newest first.
Result<std::vector<instances::journal::JournalEntry>> instance_journal_read(app::App& app,
                                                                            std::string instance_id,
                                                                            std::uint32_t limit);

void register_journal_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::commands
