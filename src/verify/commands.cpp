/*
 * Hands the integrity check and the repair to the IPC command registry, so both can be called by
 * name with an app and an instance id.
 */
#include "verify/commands.hpp"

#include "verify/repair.hpp"

namespace quarnel::verify {

void register_integrity_commands(ipc::CommandRegistry& registry) {
  // The handler is a template argument, and a function pointer carries no parameter names, so the
  // names are given here as text.
  registry.add(ipc::def_command<&verify::verify_instance>(
      "verify_instance", ipc::Mode::Async, {"app", "instance_id"},
      " Integrity verification of an instance's installed files. The hashing pass is read-only;\n"
      " on a cold cache the version JSON fetch inside it may write the version JSON, which for an\n"
      " instance already installed is a no-op done offline, the normal case. Blocked while a game\n"
      " is running, since a live game's files cannot be hashed."));
  registry.add(ipc::def_command<&verify::repair_instance>(
      "repair_instance", ipc::Mode::Async, {"app", "instance_id"},
      " Repairs the instance's broken and missing files, then returns the report made after the\n"
      " repair. Blocked while a game is running."));
}

}  // namespace quarnel::verify
