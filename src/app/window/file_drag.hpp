#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace quarnel::app {

struct DragPoint {
  double x = 0;
  double y = 0;
};

// Turns the toolkit's drag signals for files dragged in from outside into the page's one
// "window-drag" stream of {type: enter | over | drop | leave, paths, position}.
//
// The toolkit gives a drag's file list only on request, and it signals a leave just before
// every drop; so a leave is held until `leave_settled` (run once the current signal is
// handled) and dropped when a drop follows.
class FileDrag {
 public:
  using Emit = std::function<void(const util::OrderedJson&)>;
  explicit FileDrag(Emit emit) : emit_(std::move(emit)) {}

  // True when the drag's file list must be requested (its first motion).
  bool motion(DragPoint at);
  // The file list arrived. True when it completed a drop, which the toolkit must be told of.
  bool received(std::vector<std::string> paths, DragPoint at);
  void leave();
  void leave_settled();
  enum class DropNext { Request, Wait, Finish };
  // Request: ask for the file list, which completes the drop; Wait: it is already on its way;
  // Finish: the drop was handed on and the toolkit must be told.
  DropNext drop(DragPoint at);

  bool active() const { return active_; }

 private:
  void send(const char* type, const std::vector<std::string>* paths, DragPoint at);
  void reset();

  Emit emit_;
  bool active_ = false;
  bool requested_ = false;
  bool entered_ = false;
  bool dropping_ = false;
  bool leaving_ = false;
  std::vector<std::string> paths_;
};

}  // namespace quarnel::app
