/*
 * Drives WindowModes against an in-memory window and checks the size, limits and flags that are
 * left behind. The fake keeps logical sizes and hands out physical ones, so the scale division is
 * exercised too. Each test builds its own window and modes object, or one per row, because the
 * remembered size carries over between calls.
 */
#include "app/window/window_modes.hpp"

#include <gtest/gtest.h>

namespace quarnel::app {
namespace {

// Applies each request as given and does not hold a size to the minimum. `calls` records
// unmaximize and set_size only, so a changed minimum has to be checked through min_w and min_h.
struct FakeWindow : WindowOps {
  double scale = 1;
  double width = 820, height = 520;  // logical
  double min_w = 820, min_h = 520;
  bool maximized = false, resizable = true, maximizable = true;
  // When set, set_min_size fails with this text and changes nothing.
  std::optional<std::string> fail_min;
  std::vector<std::string> calls;

  bool exists() override { return true; }
  Result<double> scale_factor() override { return scale; }
  std::optional<bool> is_maximized() override { return maximized; }
  std::optional<std::string> unmaximize() override {
    maximized = false;
    calls.push_back("unmaximize");
    return std::nullopt;
  }
  Result<std::pair<double, double>> inner_size() override {
    return std::pair(width * scale, height * scale);
  }
  std::optional<std::string> set_min_size(double w, double h) override {
    if (fail_min) return fail_min;
    min_w = w;
    min_h = h;
    return std::nullopt;
  }
  std::optional<std::string> set_size(double w, double h) override {
    width = w;
    height = h;
    calls.push_back("set_size");
    return std::nullopt;
  }
  std::optional<std::string> set_resizable(bool on) override {
    resizable = on;
    return std::nullopt;
  }
  std::optional<std::string> set_maximizable(bool on) override {
    maximizable = on;
    return std::nullopt;
  }
};

TEST(WindowModes, CompactRemembersTheExpandedSizeOnce) {
  FakeWindow w;
  w.width = 1000;
  w.height = 700;
  WindowModes modes(w);
  ASSERT_TRUE(modes.set_compact(true, 600));
  EXPECT_EQ(w.width, 240);
  EXPECT_EQ(w.height, 600);
  EXPECT_EQ(w.min_w, 220);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  ASSERT_TRUE(modes.set_compact(true, std::nullopt));  // keeps the current height
  EXPECT_EQ(w.height, 600);
  // No height was given, so the minimum falls back to 520 while the window stays at 600.
  EXPECT_EQ(w.min_h, 520);
  // The second call found a width of 240, which is not above 241, so the first size is still
  // stored.
  EXPECT_EQ(modes.remembered(), std::pair(1000.0, 700.0));
  ASSERT_TRUE(modes.set_compact(false, 450));
  EXPECT_EQ(w.width, 1000);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.min_w, 820);
  EXPECT_EQ(w.min_h, 450);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.maximizable);
  EXPECT_FALSE(modes.remembered());
}

TEST(WindowModes, CompactFromMaximisedLeavesItFirst) {
  FakeWindow w;
  w.maximized = true;
  WindowModes modes(w);
  ASSERT_TRUE(modes.set_compact(true, 500));
  EXPECT_EQ(w.calls.front(), "unmaximize");
}

TEST(WindowModes, ExpandWithNothingRemembered) {
  struct Row {
    double width;
    bool maximized;
    double want_width;
    double want_min_h;
  };
  // 700 is below 819 and goes to 820; 900 stays; the maximised row returns before a limit is set,
  // so min_h keeps the fake's 520.
  for (const Row row :
       {Row{700, false, 820, 480}, Row{900, false, 900, 480}, Row{700, true, 700, 520}}) {
    FakeWindow w;
    w.width = row.width;
    w.maximized = row.maximized;
    WindowModes modes(w);
    ASSERT_TRUE(modes.set_compact(false, 480));
    EXPECT_EQ(w.width, row.want_width) << row.width;
    EXPECT_EQ(w.min_h, row.want_min_h) << row.width;
  }
}

TEST(WindowModes, FloorHugsOrOnlyGrows) {
  FakeWindow w;
  w.width = 800;
  w.height = 600;
  WindowModes modes(w);
  ASSERT_TRUE(modes.set_expanded_floor(500, false));  // narrower than 820: widened, not shrunk
  EXPECT_EQ(w.width, 820);
  EXPECT_EQ(w.height, 600);
  ASSERT_TRUE(modes.set_expanded_floor(500, true));  // hug shrinks to the content
  EXPECT_EQ(w.height, 500);
  w.calls.clear();
  ASSERT_TRUE(modes.set_expanded_floor(400, false));
  // 820 is wide enough and 400 is below the current 500, so only the minimum moves.
  EXPECT_TRUE(w.calls.empty());
  EXPECT_EQ(w.min_h, 400);
  // A zero height returns before the window is touched, and the maximised window further down
  // keeps its 500.
  ASSERT_TRUE(modes.set_expanded_floor(0, true));
  w.maximized = true;
  ASSERT_TRUE(modes.set_expanded_floor(900, true));
  EXPECT_EQ(w.height, 500);
}

TEST(WindowModes, ScaleAndFailures) {
  FakeWindow w;
  w.scale = 1.5;
  w.width = 820;  // 1,230 physical pixels
  WindowModes modes(w);
  ASSERT_TRUE(modes.set_compact(true, 500));
  EXPECT_EQ(modes.remembered(), std::pair(820.0, 520.0));
  // Makes the restore stop at its third step, after resizable and maximizable were set.
  w.fail_min = "gone";
  auto failed = modes.set_compact(false, 500);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Window I/O error: set_min_size expanded: gone");
}

}  // namespace
}  // namespace quarnel::app
