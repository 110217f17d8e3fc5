/*
 * Serves one page of an instance's journal: it turns the id into a directory, settles the page
 * size and hands both to the journal reader. Registration ties the function to its command name.
 */
#include "commands/journal.hpp"

#include <algorithm>

namespace quarnel::commands {

namespace journal = instances::journal;

Result<std::vector<journal::JournalEntry>> instance_journal_read(app::App& app,
                                                                 std::string instance_id,
                                                                 std::uint32_t limit) {
  // The id becomes one path component; ':' is refused too, as it would be on Windows.
  if (instance_id.find(':') != std::string::npos) {
    return error::fail(error::variants::InstanceNotFound{.id = std::move(instance_id)});
  }
  auto dir = app.data_root().instance_dir(instance_id);
  // A refused id goes back with the error that instance_dir gave.
  if (!dir) return error::fail(std::move(dir.error()));
  // 0 becomes the default page of 200, 1000 is cut to 400, and 50 stays 50.
  const std::uint32_t page =
      limit == 0 ? journal::kDefaultPage : std::min(limit, journal::kMaxEntries);
  return journal::journal_read(*dir, page);
}

void register_journal_commands(ipc::CommandRegistry& registry) {
  // The names follow the parameter order; `app` is among them, though the front end sends only the
  // id and the limit.
  registry.add(ipc::def_command<&instance_journal_read>(
      "instance_journal_read", ipc::Mode::Sync, {"app", "instance_id", "limit"},
      " Returns the newest-first slice of the instance's journal.\n"
      "\n"
      " `limit` is clamped to [1, MAX_ENTRIES] (400); 0 means the caller has no opinion and maps "
      "to the\n"
      " default page size (200). An instance with no recorded activity returns an empty list, not "
      "an\n"
      " error."));
}

}  // namespace quarnel::commands
