#include "commands/registry.hpp"

#include "commands/greet.hpp"
#include "commands/journal.hpp"

namespace quarnel::commands {

void register_all(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&greet>("greet", ipc::Mode::Sync, {"name"}, ""));
  register_journal_commands(registry);
}

}  // namespace quarnel::commands
