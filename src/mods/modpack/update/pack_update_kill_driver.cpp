// Updates a pack instance from a pack file whose new files are already in the jar cache, and
// stops at the step QUARNEL_TEST_TXN_STOP_AT names, for the test that kills it there.
// Arguments: the data root, the instance id, the pack file.
#include <cstdio>

#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/modpack/update/commands.hpp"

int main(int argc, char** argv) {
  using namespace quarnel;
  if (argc != 4) return 2;
  ipc::install_events<mods::ModsReconciled>();
  ipc::EventHub hub;
  core::App app(data_root::DataRoot(argv[1]), hub);
  auto done = mods::modpack::apply_update(
      app, {.instance_id = argv[2], .pack_file = argv[3], .new_version_id = "ver2", .backup_worlds = false}, {}, {},
      {});
  std::printf("finished %s\n", done ? "ok" : done.error().message().c_str());
  return 0;
}
