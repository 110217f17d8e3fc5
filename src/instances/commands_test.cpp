#include "instances/commands.hpp"

#include <gtest/gtest.h>

#include "data_root/move/move_state.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/invoke.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

class InstanceCommandTest : public ::testing::Test {
 protected:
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
  void instance(const std::string& id, int created) {
    testing::write_file(data().instances_dir() / id / "instance.json",
                        R"({"id": ")" + id + R"(", "name": ")" + id +
                            R"(", "mc_version": "1.20.1", "loader": "vanilla",)" +
                            R"( "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": )" +
                            std::to_string(created) + "}");
  }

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
  EXPECT_EQ(listed.json.rfind(R"([{"id":"old",)", 0), 0u) << listed.json;

  testing::write_file(data().app_file(), R"({"active_instance": "gone"})");
  {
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
  EXPECT_EQ(call("get_active_instance").json.rfind(R"({"id":"young",)", 0), 0u);
}

TEST_F(InstanceCommandTest, DeletionIsRefusedWhileTheGameHoldsTheInstance) {
  instance("a", 1);
  instance("b", 2);
  process::games().add_running({"a", "acc", 42, 1024});
  ipc::Answer answer = call("delete_instance", R"({"id": "a"})");
  process::games().remove_running("a");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("instance_busy"), std::string::npos) << answer.json;
  EXPECT_TRUE(fs::exists(data().instances_dir() / "a"));

  ASSERT_TRUE(process::games().begin_start("a"));
  answer = call("delete_instance", R"({"id": "a"})");
  process::games().end_start("a");
  EXPECT_FALSE(answer.ok);

  EXPECT_TRUE(call("delete_instance", R"({"id": "a"})").ok);
  EXPECT_FALSE(fs::exists(data().instances_dir() / "a"));
  answer = call("delete_instance", R"({"id": "b"})");
  EXPECT_NE(answer.json.find("last_instance"), std::string::npos) << answer.json;
}

}  // namespace
}  // namespace quarnel::instances
