/*
 * Pins the exact event names and JSON that the mod event functions put on a hub. The fixture
 * subscribes a recorder that stores each event as its name, a space and its JSON, so one
 * comparison of `seen` checks content, order and number of events together. The failure path of
 * the cross-id notice is driven through the detail overload with a sender that refuses.
 */
#include "mods/install/install_events.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"

namespace quarnel::mods {
namespace {

struct ModEvents : ::testing::Test {
  ModEvents() {
    ipc::install_events<ModInstallProgress, ModsCrossIdsLearned>();
    hub.subscribe([this](std::string_view name, const std::string& json) {
      seen.push_back(std::string(name) + " " + json);
    });
  }
  ipc::EventHub hub;
  std::vector<std::string> seen;
};

TEST_F(ModEvents, EachTickIsOneEventWithTheCountersOfThatMoment) {
  // Shared with the sink, so raising the counters below changes later ticks without making a new
  // sink.
  auto counters = std::make_shared<InstallCounters>();
  auto sink = progress_to_event(hub, "inst", "P7Ab", counters);
  sink(ProgressPhase::Downloading, 512, std::nullopt);  // a set still being resolved
  counters->current = 2;
  counters->total = 3;
  // 5000000000 is above 4294967295; cut to 32 bits it would arrive as 705032704.
  sink(ProgressPhase::Downloading, 1024, 5000000000ull);  // above 32 bits
  // The verifying payload has no total, so 4096 must not show up in the JSON.
  sink(ProgressPhase::Verifying, 2048, 4096);
  counters->current = 3;
  // Copying carries no bytes at all: both 7 and 8 are dropped.
  sink(ProgressPhase::Copying, 7, 8);
  auto restore = progress_to_event_fixed(hub, "inst", "pack-file");
  restore(ProgressPhase::Downloading, 0, 10);
  restore(ProgressPhase::Copying, 0, std::nullopt);
  const std::string event = "mod-install-progress ";
  // Byte counts print as 512.0 because they are doubles, while the counters stay integers.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      event + R"({"phase":"downloading","instance_id":"inst","project_id":"P7Ab",)"
                              R"("bytes_done":512.0,"bytes_total":null,"current":0,"total":0})",
                      event + R"({"phase":"downloading","instance_id":"inst","project_id":"P7Ab",)"
                              R"("bytes_done":1024.0,"bytes_total":5000000000.0,)"
                              R"("current":2,"total":3})",
                      event + R"({"phase":"verifying","instance_id":"inst","project_id":"P7Ab",)"
                              R"("bytes_done":2048.0,"current":2,"total":3})",
                      event + R"({"phase":"copying","instance_id":"inst","project_id":"P7Ab",)"
                              R"("current":3,"total":3})",
                      event + R"({"phase":"downloading","instance_id":"inst",)"
                              R"("project_id":"pack-file","bytes_done":0.0,"bytes_total":10.0,)"
                              R"("current":1,"total":1})",
                      event + R"({"phase":"copying","instance_id":"inst",)"
                              R"("project_id":"pack-file","current":1,"total":1})",
                  }));
}

TEST_F(ModEvents, CrossIdsAreAnnouncedOnlyWhenSomethingWasLearned) {
  diag::LogCapture log;
  emit_cross_ids_learned(hub, "inst", 0);
  EXPECT_TRUE(seen.empty());
  emit_cross_ids_learned(hub, "inst", 4);
  EXPECT_EQ(seen, std::vector<std::string>{
                      R"(mods-cross-ids-learned {"instance_id":"inst","learned":4})"});
  // An undelivered notice is logged; nothing else depends on it.
  detail::emit_cross_ids_learned(
      [](const ModsCrossIdsLearned&) -> ipc::EmitResult {
        // This text must come back at the end of the log line.
        return tl::unexpected(std::string("no window"));
      },
      "inst", 2);
  // Exactly one line also proves that the calls with 0 and 4 logged nothing.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "[cross-ids] learned 2 in inst, but the views were not told: no window"});
}

}  // namespace
}  // namespace quarnel::mods
