// A migration that replaces one mod, killed with SIGKILL at each step of its transaction: the
// next start leaves the mods folder and registry wholly old or wholly new, says what it undid,
// and leaves no transaction open.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "mods/txn/txn.hpp"
#include "mods/txn/update_recovery.hpp"
#include "support/headless_app.hpp"
#include "support/stopped_child.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
using txn::test::add_mod;
using txn::test::mods_folder;
using txn::test::sha;

// Starts the program on `root` as the next start would, and asks it twice for what its start-up
// recovery undid: the first answer is the report, the second is empty.
std::pair<nlohmann::json, nlohmann::json> restart_and_take_report(const fs::path& root) {
  EXPECT_TRUE(data_root::write_pointer(*data_root::data_location_pointer_path(), root));
  auto app = testing::start_headless(QUARNEL_BINARY);
  EXPECT_GT(app.port, 0) << "no address line: " << app.first_line;
  const auto take = [&]() -> nlohmann::json {
    auto [status, body] =
        testing::call_command(app, "take_update_recovery_report", nlohmann::json::object());
    return status == 200 ? body : nlohmann::json("failed");
  };
  std::pair<nlohmann::json, nlohmann::json> answers{take(), take()};
  testing::stop_headless(app);
  return answers;
}

struct Step {
  const char* name;
  bool switched;  // the new jar is in after the restart
};

class KilledMigration : public ::testing::TestWithParam<Step> {};

TEST_P(KilledMigration, NextStartLeavesTheInstanceWhole) {
  const Step step = GetParam();
  testing::TempDataRoot dir;
  const fs::path root = dir.path() / "root";
  const fs::path inst = root / "instances" / "inst";
  const std::string new_jar = "a 2.0 bytes";
  // The new build is already in the jar cache, so the driver needs no network.
  testing::write_file(root / "mod-cache" / (sha(new_jar) + ".jar"), new_jar);
  add_mod(inst, "z", "z.jar", "z");
  const InstalledMod old = add_mod(inst, "a", "a.jar", "a 1.0");
  add_mod(inst, "y", "y.jar", "y");
  const auto old_files = mods_folder(inst);
  const auto old_rows = read_installed_registry(inst)->mods;

  ASSERT_EQ(
      testing::run_until_first_line_then_kill(QUARNEL_MIGRATION_KILL_DRIVER,
                                              {root.string(), inst.string(), old.sha1, "a.jar",
                                               sha(new_jar), std::to_string(new_jar.size())},
                                              {{"QUARNEL_TEST_TXN_STOP_AT", step.name}}),
      "stopped\n");

  const auto [report, again] = restart_and_take_report(root);
  EXPECT_EQ(again, nlohmann::json::array());
  const auto rows = read_installed_registry(inst)->mods;
  if (step.switched) {
    EXPECT_EQ(report, nlohmann::json::array());
    auto new_files = old_files;
    new_files["a.jar"] = new_jar;
    EXPECT_EQ(mods_folder(inst), new_files);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].sha1, sha(new_jar));
  } else {
    ASSERT_EQ(report.size(), 1u) << report;
    EXPECT_EQ(report[0]["instance_id"], "inst") << report;
    EXPECT_EQ(report[0]["outcome"], nlohmann::json({{"kind", "restored"}})) << report;
    EXPECT_EQ(report[0]["operation"], nlohmann::json({{"kind", "update"}})) << report;
    EXPECT_EQ(mods_folder(inst), old_files);
    EXPECT_EQ(rows, old_rows);
  }
  EXPECT_TRUE(txn::open_txns(inst)->empty());
  EXPECT_TRUE(fs::is_empty(txn::txn_root(inst)));
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledMigration,
                         ::testing::Values(Step{"begun", false}, Step{"set-aside", false},
                                           Step{"placed", false}, Step{"closing", true},
                                           Step{"undoing", false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quarnel::mods
