/*
 * Ends servers and games when exit is requested, then presence and the recovery session at the
 * final exit, logging the lines these steps return.
 */
#include "app/lifecycle/exit.hpp"

#include "data_root/data_root.hpp"
#include "data_root/location/recovery.hpp"
#include "diag/diag.hpp"
#include "presence/presence.hpp"
#include "process/game_registry.hpp"
#include "process/pid_file.hpp"
#include "process/tree_kill.hpp"
#include "servers_runtime/server_registry.hpp"

namespace quarnel::app {

void on_exit_requested(const data_root::DataRoot& root) {
  servers_runtime::kill_all_servers();
  process::kill_all_running();
  // The pid files of the servers just killed are cleared here too.
  for (const auto& line :
       process::reap_orphan_servers(root.servers_dir(), process::kill_process_tree)) {
    diag::write(line);
  }
}

void on_final_exit(const data_root::DataRoot& root) {
  presence::stop_presence();
  // No line comes back when there is nothing to remove, so an ordinary run logs nothing here.
  if (auto line = data_root::remove_owned_session(root)) diag::write(*line);
}

}  // namespace quarnel::app
