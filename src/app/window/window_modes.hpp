#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "error/error.hpp"

// The window's two shapes: the full launcher and the compact launch-pad strip.
namespace quarnel::app {

// The window operations the size modes use; each answers an error text when it fails. Sizes are
// logical pixels except inner_size, which is physical as the system reports it.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual bool exists() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual std::optional<bool> is_maximized() = 0;
  virtual std::optional<std::string> unmaximize() = 0;
  virtual Result<std::pair<double, double>> inner_size() = 0;
  virtual std::optional<std::string> set_min_size(double width, double height) = 0;
  virtual std::optional<std::string> set_size(double width, double height) = 0;
  virtual std::optional<std::string> set_resizable(bool on) = 0;
  virtual std::optional<std::string> set_maximizable(bool on) = 0;
};

class WindowModes {
 public:
  explicit WindowModes(WindowOps& ops) : ops_(ops) {}
  Result<void> set_compact(bool compact, std::optional<double> content_height);
  Result<void> set_expanded_floor(double height, bool hug);
  std::optional<std::pair<double, double>> remembered();

 private:
  WindowOps& ops_;
  std::mutex mutex_;
  std::optional<std::pair<double, double>> remembered_;  // the expanded size before compact
};

}  // namespace quarnel::app
