/*
 * Exercises the instance commands through the same dispatcher and JSON payloads a caller would
 * use, against a temporary data root. The fixture registers the commands, and each test writes
 * instance records to disk, invokes commands by name and checks both the answer and the files left
 * behind. Covered are the fallback of the active instance, the refusals of deletion, and
 * concurrent setting writes. The game registry and the move state are shared by the whole process,
 * so tests must undo what they put there.
 */
#include "instances/commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "data_root/move/move_state.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/invoke.hpp"
#include "instances/instance_file.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

class InstanceCommandTest : public ::testing::Test {
 protected:
  // The registry is filled before the Dispatcher is built from it, and the context carries the
  // pointer to app that commands with an "app" argument receive.
  InstanceCommandTest() : app(data_root::DataRoot(root.default_data_root()), events) {
    register_instance_commands(registry);
    register_instance_setting_commands(registry);
    register_instance_folder_commands(registry);
    register_instance_bounds_commands(registry);
    register_instance_folder_open_command(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }

  ipc::Answer call(const char* command, const std::string& payload = "{}") {
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }
  const data_root::DataRoot& data() const { return app.data_root(); }
  // Writes instance.json directly instead of calling create_instance, so a test controls the id
  // and the creation time, by which the list is ordered.
  void instance(const std::string& id, int created) {
    testing::write_file(data().instances_dir() / id / "instance.json",
                        R"({"id": ")" + id + R"(", "name": ")" + id +
                            R"(", "mc_version": "1.20.1", "loader": "vanilla",)" +
                            R"( "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": )" +
                            std::to_string(created) + "}");
  }

  // Declaration order matters: app is constructed from root and events, and the dispatcher refers
  // to registry and app. Members are destroyed in reverse, so the dispatcher goes first.
  testing::TempDataRoot root;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

TEST_F(InstanceCommandTest, TheActiveInstanceFallsBackToTheOldestAndIsStored) {
  EXPECT_EQ(call("list_instances").json, "[]");
  EXPECT_EQ(call("get_active_instance").json, "null");
  EXPECT_FALSE(fs::exists(root.default_data_root())) << "no instances: nothing is created";

  instance("young", 20);
  instance("old", 10);
  const ipc::Answer listed = call("list_instances");
  ASSERT_TRUE(listed.ok) << listed.json;
  // rfind with position 0 is a prefix test: the array must begin with "old" (created at 10),
  // although "young" (20) was written first.
  EXPECT_EQ(listed.json.rfind(R"([{"id":"old",)", 0), 0u) << listed.json;

  testing::write_file(data().app_file(), R"({"active_instance": "gone"})");
  {
    // The move lasts as long as this object, so the block's end lifts it. Inside, the fallback is
    // answered but "gone" stays stored; the same call after the block writes "old".
    auto move = data_root::begin_move();
    ASSERT_TRUE(move);
    EXPECT_EQ(call("get_active_instance").json.rfind(R"({"id":"old",)", 0), 0u);
    EXPECT_EQ(instances::read_app_json(data().app_file())->active_instance, "gone")
        << "a moving root is not written";
  }
  EXPECT_EQ(call("get_active_instance").json.rfind(R"({"id":"old",)", 0), 0u);
  EXPECT_EQ(instances::read_app_json(data().app_file())->active_instance, "old");

  instances::update_app_file(data().app_file(), [](instances::AppFile& f) {
    f.active_instance = "young";
    return true;
  });
  // A stored id that exists wins over the oldest instance.
  EXPECT_EQ(call("get_active_instance").json.rfind(R"({"id":"young",)", 0), 0u);
}

TEST_F(InstanceCommandTest, DeletionIsRefusedWhileTheGameHoldsTheInstance) {
  instance("a", 1);
  instance("b", 2);
  process::games().add_running({"a", "acc", 42, 1024});
  ipc::Answer answer = call("delete_instance", R"({"id": "a"})");
  // Removed before any expectation runs, since the registry outlives this test and a leftover
  // entry would keep "a" busy.
  process::games().remove_running("a");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("instance_busy"), std::string::npos) << answer.json;
  EXPECT_TRUE(fs::exists(data().instances_dir() / "a"));

  // A start that has not yet become a running game must block deletion as well.
  ASSERT_TRUE(process::games().begin_start("a"));
  answer = call("delete_instance", R"({"id": "a"})");
  process::games().end_start("a");
  EXPECT_FALSE(answer.ok);

  EXPECT_TRUE(call("delete_instance", R"({"id": "a"})").ok);
  EXPECT_FALSE(fs::exists(data().instances_dir() / "a"));
  // With "a" gone, "b" is the only instance left, so this refusal has another cause than the two
  // above.
  answer = call("delete_instance", R"({"id": "b"})");
  EXPECT_NE(answer.json.find("last_instance"), std::string::npos) << answer.json;
}

// Callers at once, each setting one field of one instance and two of them the same field: every
// write that answered is in the record, as the answers and the file on disk show.
TEST_F(InstanceCommandTest, SettingWritesAtOnceAreAllKept) {
  instance("Shared", 1);
  constexpr int kRounds = 25;
  struct Writer {
    const char* command;
    const char* key;
    std::function<util::Json(int)> value;  // the value it sets in a round
    const char* field;                     // its own field, which no other caller writes
  };
  const auto heap = [](int first, int last) {
    // Alternates between first and first + 256, then ends on last: heap(1024, 2048) gives 1024,
    // 1280, 1024 and so on, and 2048 in round 24. The last values of the two writers differ, so
    // the final record shows whose write came last.
    return [first, last](int k) { return util::Json(k + 1 == kRounds ? last : first + 256 * (k % 2)); };
  };
  const Writer writers[] = {
      {"set_instance_name", "name", [](int k) { return util::Json("Name " + std::to_string(k)); }, "name"},
      {"set_instance_jvm_args", "args", [](int k) { return util::Json("-Dround=" + std::to_string(k)); },
       "extra_jvm_args"},
      {"set_instance_min_heap", "minHeapMb", [](int k) { return util::Json(100 + k); }, "min_heap_mb"},
      {"set_instance_memory", "maxHeapMb", heap(1024, 2048), nullptr},
      {"set_instance_memory", "maxHeapMb", heap(1536, 3072), nullptr},
  };
  // Holds the threads until all five have arrived, so that their writes overlap.
  std::latch start(std::size(writers));
  std::vector<std::thread> threads;
  for (const Writer& w : writers) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int k = 0; k < kRounds; ++k) {
        const util::Json value = w.value(k);
        const ipc::Answer a = call(w.command, util::dump_compact(util::Json{{"id", "Shared"}, {w.key, value}}));
        // A failed ASSERT leaves only this lambda, ending one writer; the others go on and can
        // still be joined.
        ASSERT_TRUE(a.ok) << a.json;
        // The answer must carry the value just set. The two heap writers have no field here, as
        // each may see the other's value.
        if (w.field) EXPECT_EQ(util::Json::parse(a.json)[w.field], value) << w.command;
      }
    });
  }
  for (auto& t : threads) t.join();

  auto stored = read_instance_json(data().instances_dir() / "Shared" / "instance.json");
  ASSERT_TRUE(stored) << stored.error().message();
  // After 25 rounds the last index is 24: "Name 24", "-Dround=24" and a minimum heap of 124. A
  // lost update would leave an older value in one of them.
  EXPECT_EQ(stored->name, "Name " + std::to_string(kRounds - 1));
  EXPECT_EQ(stored->extra_jvm_args, "-Dround=" + std::to_string(kRounds - 1));
  EXPECT_EQ(stored->min_heap_mb, 100u + kRounds - 1);
  EXPECT_TRUE(stored->max_heap_mb == 2048 || stored->max_heap_mb == 3072) << stored->max_heap_mb;
}

}  // namespace
}  // namespace quarnel::instances
