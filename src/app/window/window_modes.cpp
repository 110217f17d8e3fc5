/*
 * Moves one window between a narrow strip of fixed width and a wide, resizable shape through
 * WindowOps calls made in a set order. Going compact stores the logical size in `remembered_`;
 * expanding takes it out again and restores it, or widens a narrow window to a default size when
 * nothing is stored. The mutex guards that stored size alone and is not held during window calls.
 * The first failed step ends the command with a WindowIo error that names the step.
 */
#include "app/window/window_modes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnel::app {
namespace {

constexpr double kExpandedWidth = 820;
constexpr double kExpandedHeight = 520;
constexpr double kCompactWidth = 240;
constexpr double kCompactMinWidth = 220;
constexpr double kDefaultContentHeight = 520;
// One above the compact width: a strip that is already 240 wide must not be stored as the expanded
// size.
constexpr double kRememberAbove = 241;
// One below 820, so a width of 819.5 left by pixel rounding does not count as too narrow.
constexpr double kNarrowBelow = 819;

Error window_io(std::string_view step, const std::string& error) {
  return Error(error::variants::WindowIo{.details = std::string(step) + ": " + error});
}

// Runs one step; its failure becomes the command's error.
#define QUARNEL_STEP(call, step) \
  if (auto failed_ = (call)) return error::fail(window_io(step, *failed_));

// Divides the physical size by the scale: 1230 pixels at 1.5 give 820.
Result<std::pair<double, double>> logical_size(WindowOps& ops, double scale,
                                               std::string_view step) {
  auto size = ops.inner_size();
  if (!size) return error::fail(window_io(step, size.error().message()));
  return std::pair(size->first / scale, size->second / scale);
}

}  // namespace

Result<void> WindowModes::set_compact(bool compact, std::optional<double> content_height) {
  if (!ops_.exists()) return {};
  auto scale = ops_.scale_factor();
  if (!scale) return error::fail(window_io("scale_factor", scale.error().message()));
  const bool given = content_height && *content_height > 0;
  const double content = given ? *content_height : kDefaultContentHeight;
  if (compact) {
    // Comes before the measurement, which is meant to see the normal size; an unknown state counts
    // as not maximised.
    if (ops_.is_maximized().value_or(false)) QUARNEL_STEP(ops_.unmaximize(), "unmaximize");
    auto size = logical_size(ops_, *scale, "inner_size compact");
    if (!size) return error::fail(std::move(size.error()));
    if (size->first > kRememberAbove) {
      std::lock_guard lock(mutex_);
      remembered_ = *size;
    }
    // The minimum drops to 220 before the resize, because 240 lies below the expanded minimum of
    // 820.
    QUARNEL_STEP(ops_.set_min_size(kCompactMinWidth, content), "set_min_size compact");
    QUARNEL_STEP(ops_.set_size(kCompactWidth, given ? content : size->second), "set_size compact");
    QUARNEL_STEP(ops_.set_resizable(false), "set_resizable false");
    QUARNEL_STEP(ops_.set_maximizable(false), "set_maximizable false");
    return {};
  }
  const bool maximized = ops_.is_maximized().value_or(false);
  auto size = logical_size(ops_, *scale, "inner_size expanded");
  if (!size) return error::fail(std::move(size.error()));
  std::optional<std::pair<double, double>> before;
  {
    std::lock_guard lock(mutex_);
    // Taking the value out makes the restore happen once; a second expand finds nothing.
    before = std::exchange(remembered_, std::nullopt);
  }
  if (before) {
    QUARNEL_STEP(ops_.set_resizable(true), "set_resizable true");
    QUARNEL_STEP(ops_.set_maximizable(true), "set_maximizable true");
    QUARNEL_STEP(ops_.set_min_size(kExpandedWidth, content), "set_min_size expanded");
    QUARNEL_STEP(ops_.set_size(before->first, before->second), "set_size expanded");
    return {};
  }
  // With nothing to restore, a maximised window keeps both its size and its minimum.
  if (maximized) return {};
  QUARNEL_STEP(ops_.set_min_size(kExpandedWidth, content), "set_min_size expanded");
  if (size->first < kNarrowBelow) {
    QUARNEL_STEP(ops_.set_size(kExpandedWidth, kExpandedHeight), "set_size expanded");
  }
  return {};
}

Result<void> WindowModes::set_expanded_floor(double height, bool hug) {
  if (height <= 0 || !ops_.exists()) return {};
  auto scale = ops_.scale_factor();
  if (!scale) return error::fail(window_io("scale_factor", scale.error().message()));
  const bool maximized = ops_.is_maximized().value_or(false);
  auto size = logical_size(ops_, *scale, "inner_size floor");
  if (!size) return error::fail(std::move(size.error()));
  if (maximized) return {};
  QUARNEL_STEP(ops_.set_min_size(kExpandedWidth, height), "set_min_size floor");
  // At 800 x 600 with height 500, no hug gives 820 x 600 and hug gives 820 x 500.
  const bool grow = hug || height > size->second;
  const double width = std::max(size->first, kExpandedWidth);
  if (grow || std::fabs(width - size->first) > std::numeric_limits<double>::epsilon()) {
    QUARNEL_STEP(ops_.set_size(width, grow ? height : size->second), "set_size floor");
  }
  return {};
}

std::optional<std::pair<double, double>> WindowModes::remembered() {
  std::lock_guard lock(mutex_);
  return remembered_;
}

}  // namespace quarnel::app
