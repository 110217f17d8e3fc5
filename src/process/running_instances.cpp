/*
 * Joins the running games with their play sessions by instance id: the games lead, so a session
 * without a running game is left out, and a game without a session keeps its row.
 */
#include "process/running_instances.hpp"

#include <cmath>

namespace quarnel::process {

std::vector<RunningInstanceInfo> running_instances_from(const GameRegistry& games,
                                                        const PlaySessions& sessions) {
  std::vector<RunningInstanceInfo> out;
  for (auto& game : games.running_snapshot()) {
    auto started = sessions.session_start(game.instance_id);
    // JSON has no infinity or NaN, so such a start counts as none.
    if (started && !std::isfinite(*started)) started.reset();
    out.push_back({std::move(game.instance_id), game.pid, game.max_heap_mb, started});
  }
  return out;
}

std::vector<RunningInstanceInfo> running_instances() {
  return running_instances_from(games(), play_sessions());
}

void register_running_instances_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&running_instances>(
      "running_instances", ipc::Mode::Sync,
      " Every instance whose game runs now, with the start of its play-time session."));
}

}  // namespace quarnel::process
