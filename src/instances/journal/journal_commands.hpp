#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "ipc/dispatcher.hpp"

namespace quarnel::instances {

// The History view's page of an instance's journal, newest first.
Result<std::vector<instances::journal::JournalEntry>> instance_journal_read(core::App& app,
                                                                            std::string instance_id,
                                                                            std::uint32_t limit);

// Drops an instance's history; no journal is not an error.
Result<std::monostate> instance_journal_clear(core::App& app, std::string instance_id);

// A persisted task report in full, or null when it never existed or has rotated out.
Result<std::optional<instances::TaskReport>> instance_report_read(core::App& app,
                                                                  std::string instance_id,
                                                                  std::string task_id);

void register_journal_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
