/*
 * Checks the join of games and sessions on local tables, then the command's JSON through a
 * dispatcher. The second test works on the process-wide tables, as the command takes no others. It
 * therefore needs them empty at the start and takes its game and session out again.
 */
#include "process/running_instances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace quarnel::process {
namespace {

using util::Json;

TEST(RunningInstances, JoinsGamesWithTheirPlaySessions) {
  GameRegistry games;
  PlaySessions sessions;
  EXPECT_TRUE(running_instances_from(games, sessions).empty());

  games.add_running({"alpha", "acc", 100, 2048});
  games.add_running({"beta", "acc", 200, 4096});
  games.add_running({"gamma", "acc", 300, 1024});
  sessions.start("alpha", 1700000000123.0);
  sessions.start("gamma", std::numeric_limits<double>::infinity());
  // Has no running game, so no row may come of it.
  sessions.start("not-running", 5.0);
  auto list = running_instances_from(games, sessions);
  // The join promises no order, so the rows are sorted before they are compared.
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.instance_id < b.instance_id; });
  EXPECT_EQ(list, (std::vector<RunningInstanceInfo>{{"alpha", 100, 2048, 1700000000123.0},
                                                    {"beta", 200, 4096, std::nullopt},
                                                    {"gamma", 300, 1024, std::nullopt}}));
}

TEST(RunningInstances, OnTheWire) {
  ipc::CommandRegistry registry;
  register_running_instances_command(registry);
  ipc::Dispatcher dispatcher(registry, ipc::CallContext{});
  auto call = [&dispatcher](const std::string& name) {
    return ipc::invoke_and_wait(dispatcher, name, Json::object());
  };
  EXPECT_EQ(call("running_instances").json, "[]");
  games().add_running({"alpha", "acc", 4321, 3072});
  play_sessions().start("alpha", 1700000000123.0);
  EXPECT_EQ(
      Json::parse(call("running_instances").json),
      Json::parse(
          R"([{"instance_id":"alpha","pid":4321,"max_heap_mb":3072,"started_unix_ms":1700000000123.0}])"));
  play_sessions().end("alpha");
  // With the session gone the game keeps its row and the start turns to null.
  EXPECT_EQ(Json::parse(call("running_instances").json)[0]["started_unix_ms"], Json());
  games().remove_running("alpha");
}

}  // namespace
}  // namespace quarnel::process
