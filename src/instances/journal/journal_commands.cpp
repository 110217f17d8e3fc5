/*
 * Serves an instance's journal and task reports to callers of the command dispatcher. The three
 * handlers start alike: the data root turns the instance id into a folder, and an id it refuses
 * ends the call with its error, so the journal and report functions run only on a resolved folder.
 * Registration ties the handlers to their command names, and nothing is kept between calls.
 */
#include "instances/journal/journal_commands.hpp"

#include <algorithm>

namespace quarnel::instances {

Result<std::vector<journal::JournalEntry>> instance_journal_read(core::App& app,
                                                                 std::string instance_id,
                                                                 std::uint32_t limit) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Zero has to be replaced before journal_read sees it, because that function raises a zero limit
  // to one entry and would return a single row. Other values only meet the upper bound: 7 stays 7
  // and 1000 becomes 400.
  const std::uint32_t page =
      limit == 0 ? journal::kDefaultPage : std::min(limit, journal::kMaxEntries);
  return journal::journal_read(*dir, page);
}

Result<std::monostate> instance_journal_clear(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto cleared = journal::journal_clear(*dir); !cleared) {
    return error::fail(std::move(cleared.error()));
  }
  return std::monostate{};
}

Result<std::optional<instances::TaskReport>> instance_report_read(core::App& app,
                                                                  std::string instance_id,
                                                                  std::string task_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Becomes a file name; anything that could leave the reports folder names no report.
  const auto task = util::SafeName::from(task_id);
  // This is a success holding nothing, so the caller sees null just as for a report that was never
  // written. A refused instance id, by contrast, is an error.
  if (!task) return std::optional<instances::TaskReport>();
  return instances::read_report(*dir, *task);
}

void register_journal_commands(ipc::CommandRegistry& registry) {
  // The names follow the handler's parameter order, and callers send them in camel case, so
  // instance_id arrives as instanceId.
  registry.add(ipc::def_command<&instance_journal_read>(
      "instance_journal_read", ipc::Mode::Sync, {"app", "instance_id", "limit"},
      " Returns the newest-first slice of the instance's journal.\n"
      "\n"
      " `limit` is clamped to [1, MAX_ENTRIES] (400); 0 means the caller has no opinion and maps "
      "to the\n"
      " default page size (200). An instance with no recorded activity returns an empty list, not "
      "an\n"
      " error."));
  registry.add(ipc::def_command<&instance_journal_clear>(
      "instance_journal_clear", ipc::Mode::Sync, {"app", "instance_id"},
      " Deletes the instance's journal. The history is the user's own local data, so there is an\n"
      " explicit way to drop it, as there is for old logs. An absent journal is a no-op."));
  registry.add(ipc::def_command<&instance_report_read>(
      "instance_report_read", ipc::Mode::Sync, {"app", "instance_id", "task_id"},
      " Reads the persisted install or import report of `task_id`, in full.\n"
      "\n"
      " No paging, unlike `instance_journal_read`: a report is one small file and the History "
      "view\n"
      " filters and renders every row itself. Null when the task never produced a report or its\n"
      " report has rotated out; both are ordinary for an instance with a long history."));
}

}  // namespace quarnel::instances
