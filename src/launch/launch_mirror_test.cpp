// A version installed from the synthetic mirror through install_instance, then launched.
#include <gtest/gtest.h>

#include <condition_variable>

#include "accounts/store.hpp"
#include "ipc/invoke.hpp"
#include "launch/commands.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/spawn.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(LaunchFromMirror, InstalledVersionStartsAndEnds) {
  versions::test::InstallHarness h;
  ipc::install_events<versions::InstallProgress, network::DownloadProgress, verify::VerifyProgress,
                      instances::GpuPrefApplied, ProcessSpawned, ProcessExited>();
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<json> exited;
  h.hub.subscribe([&](std::string_view event, const std::string& payload) {
    if (event != "process-exited") return;
    std::lock_guard lock(mutex);
    exited = json::parse(payload);
    cv.notify_all();
  });
  ipc::CommandRegistry registry;
  register_launch_commands(registry);
  ipc::CallContext ctx;
  ctx.app = &h.app;
  ipc::Dispatcher dispatcher(registry, ctx);

  const fs::path root = h.dir.path();
  instances::InstanceFile record;
  record.id = "mirror";
  record.name = "Mirror";
  record.mc_version = "1.20.4";
  record.max_heap_mb = 512;
  record.java = instances::JavaChoice::custom("/usr/lib/jvm/java-17-openjdk-amd64/bin/java");
  fs::create_directories(root / "instances/mirror");
  ASSERT_TRUE(instances::write_instance_json(root / "instances/mirror/instance.json", record));
  accounts::AccountFile accounts;
  accounts.accounts.push_back({"of-9", accounts::AccountKind::Offline, "Mirror_Player",
                               "00000000-0000-0000-0000-000000000009", std::nullopt});
  accounts.active_id = "of-9";
  ASSERT_TRUE(accounts::save_accounts(root / "account.json", accounts));

  const auto installed =
      ipc::invoke_and_wait(dispatcher, "install_instance", {{"instanceId", "mirror"}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_FALSE(json::parse(installed.json).empty());

  // The mirror's native archive is placeholder bytes: the launch refuses it.
  auto launched = ipc::invoke_and_wait(dispatcher, "launch_instance", {{"instanceId", "mirror"}});
  ASSERT_FALSE(launched.ok);
  const json refused = json::parse(launched.json);
  EXPECT_EQ(refused["kind"], "io");
  EXPECT_TRUE(refused["details"].get<std::string>().starts_with("zip open: ")) << launched.json;
  const fs::path native = refused["path"].get<std::string>();
  const std::string cmd = "cd '" + h.dir.path().string() + "' && echo so > native.so && jar cfM '" +
                          native.string() + "' native.so";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  launched = ipc::invoke_and_wait(dispatcher, "launch_instance", {{"instanceId", "mirror"}});
  ASSERT_TRUE(launched.ok) << launched.json;
  EXPECT_TRUE(fs::exists(root / "instances/mirror/natives/native.so"));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return exited.has_value(); }));
  // The mirror's tiny client jar holds a class other than the record's main class: Java 17 ran
  // with the record's class path and main class and ended with its own error.
  EXPECT_EQ((*exited)["code"], 1);
  const std::string log = testing::read_file((*exited)["log_path"].get<std::string>());
  EXPECT_NE(log.find("net.minecraft.client.main.Main"), std::string::npos) << log;
  lock.unlock();
  testing::wait_until([] { return exit_watchers_in_flight() == 0; });
}

}  // namespace
}  // namespace quarnel::launch
