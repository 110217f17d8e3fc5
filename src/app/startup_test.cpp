/*
 * Starts up from a saved data location that was never created and checks that the lines gathered
 * by `start_up` reach the log first, in order, with the recovery line there once.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "diag/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

TEST(Startup, RecoverySessionLogsItsLinesOnceInOrder) {
  testing::TempDataRoot home;
  const fs::path pointer = home.path() / "data-location.json";
  testing::write_file(pointer, R"({"path": ")" + (home.path() / "unplugged").string() + "\"}");
  const data_root::StartUp up = data_root::start_up(
      {.default_dir = home.default_data_root(), .pointer_path = pointer, .exe_dir = {}},
      home.path() / "recovery", 77);
  // Opened after `start_up`, so what it captures comes from `run_startup`.
  diag::LogCapture log;
  bool window_made = false;
  StartupHooks hooks;
  hooks.create_window = [&]() -> Result<void> {
    window_made = true;
    return {};
  };
  ASSERT_TRUE(run_startup(up, hooks));
  EXPECT_TRUE(window_made);
  const auto lines = log.lines();
  // An ASSERT, because `std::equal` below reads `up.lines.size()` entries from `lines` without
  // checking its end.
  ASSERT_GE(lines.size(), up.lines.size());
  EXPECT_TRUE(std::equal(up.lines.begin(), up.lines.end(), lines.begin()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[setup] recovery session: nothing is seeded or healed"),
            1);
}

}  // namespace
}  // namespace quarnel::app
