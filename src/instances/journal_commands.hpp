#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "error/error.hpp"
#include "instances/journal/journal.hpp"
#include "instances/task_reports.hpp"
#include "ipc/dispatcher.hpp"

namespace quarnel::instances {

// The History view's page of an instance's journal, newest first.
Result<std::vector<instances::journal::JournalEntry>> instance_journal_read(app::App& app,
                                                                            std::string instance_id,
                                                                            std::uint32_t limit);

// Drops an instance's history; no journal is not an error.
Result<std::monostate> instance_journal_clear(app::App& app, std::string instance_id);

// A persisted task report in full, or null when it never existed or has rotated out.
Result<std::optional<instances::TaskReport>> instance_report_read(app::App& app,
                                                                  std::string instance_id,
                                                                  std::string task_id);

void register_journal_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
