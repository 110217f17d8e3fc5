/*
 * Calls the data-folder and restart commands by name through a real dispatcher and compares the
 * JSON the front end would get. A test first lays out a folder, then calls start, which builds the
 * App on it and swaps in a fake shell that records what would be opened. The shell and the game
 * registry are shared by the whole process, so changes to them have to be undone.
 */
#include "data_root/location_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/fake_shell.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using util::Json;

// The commands as the front end reaches them, against a data root in a temporary folder.
class DataLocationCommands : public ::testing::Test {
 protected:
  // Needs to run once per test, after the files are laid out and before call. The commands are
  // registered and the App is in the context before the dispatcher is built from both.
  void start(data_root::DataRoot root) {
    app = std::make_unique<core::App>(std::move(root), events);
    register_data_location_commands(registry);
    register_restart_commands(registry);
    ipc::CallContext ctx;
    ctx.app = app.get();
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    previous_shell = platform::set_shell(shell);
  }
  ~DataLocationCommands() override {
    // The dispatcher goes first, while the App its context points at still exists. The earlier
    // shell is then put back for later tests; it is null if start did not run.
    dispatcher.reset();
    if (previous_shell) platform::set_shell(previous_shell);
  }

  ipc::Answer call(const std::string& name) {
    return ipc::invoke_and_wait(*dispatcher, name, Json::object());
  }

  fs::path make_root() {
    const fs::path root = dir.path() / "root";
    write_file(root / "app.json", "{}");
    fs::create_directories(root / "instances");
    return root;
  }

  testing::TempDir dir;
  ipc::EventHub events;
  std::unique_ptr<core::App> app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<platform::Shell> previous_shell;
};

TEST_F(DataLocationCommands, OpenDataFolderChecksTheFolderBeforeTheFileManager) {
  const fs::path root = make_root();
  start(data_root::DataRoot(root));

  auto opened = call("open_data_folder");
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(opened.json, R"("opened")");
  EXPECT_EQ(shell->calls(), (std::vector<platform::FakeShell::Call>{{"open", root.string()}}));

  // The fake shell still records a call that it fails, so this attempt is the second entry in the
  // count checked at the end.
  shell->fail_with("xdg-open exited with status 3 (no program to open it with)");
  auto failed = call("open_data_folder");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(Json::parse(failed.json),
            Json({{"kind", "opener_failed"},
                  {"path", root.string()},
                  {"no_program", true},
                  {"details", "xdg-open exited with status 3 (no program to open it with)"}}));

  // With both marks gone the folder still exists, so the problem is "not_a_data_root" and not
  // "missing".
  fs::remove(root / "app.json");
  fs::remove(root / "instances");
  auto emptied = call("open_data_folder");
  EXPECT_FALSE(emptied.ok);
  EXPECT_EQ(Json::parse(emptied.json),
            Json::parse(R"({"kind":"data_root_unreachable","path":")" + root.string() +
                        R"(","problem":{"kind":"not_a_data_root"}})"));
  EXPECT_EQ(shell->calls().size(), 2u) << "an unusable folder is never handed to the file manager";
}

TEST_F(DataLocationCommands, RecoverySessionRefusesOpenAndFreeSpaceButMeasuresItsFolder) {
  const fs::path session = dir.path() / "recovery" / "4242";
  // The 64 bytes lie in the session folder and the default folder is not created, so the size
  // below shows which of the two is measured.
  write_file(session / "instances" / "seed", std::string(64, 'x'));
  start(data_root::DataRoot(
      data_root::DataRootState{.fallback = data_root::Fallback{data_root::Fallback::RootMissing{}},
                               .root = dir.path() / "default",
                               .configured = fs::path("/media/usb/QuarnelData"),
                               .home = dir.path() / "default",
                               .session_dir = session,
                               .owned_session_dir = session}));

  for (const char* name : {"open_data_folder", "data_root_free_bytes"}) {
    SCOPED_TRACE(name);
    auto refused = call(name);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"({"kind":"data_location_unavailable"})");
  }
  EXPECT_TRUE(shell->calls().empty());

  auto size = call("data_root_size_bytes");
  ASSERT_TRUE(size.ok) << size.json;
  EXPECT_EQ(Json::parse(size.json), Json(64.0));
}

TEST_F(DataLocationCommands, MeasurementsOfTheDataFolder) {
  const fs::path root = make_root();  // app.json holds 2 bytes
  write_file(root / "instances" / "alpha" / "mods" / "a.jar", std::string(1000, 'x'));
  start(data_root::DataRoot(root));

  auto size = call("data_root_size_bytes");
  ASSERT_TRUE(size.ok) << size.json;
  // 2 bytes of app.json and 1000 of a.jar; the folders themselves add nothing.
  EXPECT_EQ(Json::parse(size.json), Json(1002.0));

  auto free = call("data_root_free_bytes");
  ASSERT_TRUE(free.ok) << free.json;
  EXPECT_GT(Json::parse(free.json).get<double>(), 0.0);

  // The folder vanishes under a running App. Both measurements must report it as missing instead
  // of answering zero.
  fs::remove_all(root);
  for (const char* name : {"data_root_size_bytes", "data_root_free_bytes"}) {
    SCOPED_TRACE(name);
    auto gone = call(name);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(Json::parse(gone.json),
              Json::parse(R"({"kind":"data_root_unreachable","path":")" + root.string() +
                          R"(","problem":{"kind":"missing"}})"));
  }
}

TEST_F(DataLocationCommands, RestartBlockedAsksThisProcessesRegistries) {
  start(data_root::DataRoot(make_root()));
  EXPECT_EQ(call("restart_blocked").json, R"("none")");
  process::games().begin_start("alpha");
  EXPECT_EQ(call("restart_blocked").json, R"("running")");
  // Ends what begin_start opened, both for the last check, which expects "none", and for later
  // tests in this process.
  process::games().end_start("alpha");
  write_file(dir.path() / "root" / "servers" / "survival" / "runtime" / "server.pid", "1\n");
  EXPECT_EQ(call("restart_blocked").json, R"("none")") << "pid 1 is never a leftover server";
}

}  // namespace
}  // namespace quarnel::data_root
