/*
 * Tracks one drag through five flags and a path list. The first motion, or a drop without one,
 * starts the drag and asks for its files; their arrival emits "enter", and "drop" too if the drop
 * came first. A finished drop or a settled leave resets the state.
 */
#include "app/window/file_drag.hpp"

namespace quarnel::app {

void FileDrag::send(const char* type, const std::vector<std::string>* paths, DragPoint at) {
  util::OrderedJson event = {{"type", type}};
  if (paths) event["paths"] = *paths;
  event["position"] = {{"x", at.x}, {"y", at.y}};
  emit_(event);
}

void FileDrag::reset() {
  active_ = requested_ = entered_ = dropping_ = leaving_ = false;
  paths_.clear();
}

bool FileDrag::motion(DragPoint at) {
  leaving_ = false;  // back over the window before the leave settled
  if (!active_) {
    active_ = requested_ = true;
    return true;
  }
  if (entered_) send("over", nullptr, at);
  return false;
}

bool FileDrag::received(std::vector<std::string> paths, DragPoint at) {
  if (!active_) return false;
  paths_ = std::move(paths);
  requested_ = false;
  if (!entered_) {
    entered_ = true;
    send("enter", &paths_, at);
  }
  if (!dropping_) return false;
  // Sent before `reset`, which empties `paths_`.
  send("drop", &paths_, at);
  reset();
  return true;
}

void FileDrag::leave() { leaving_ = active_; }

void FileDrag::leave_settled() {
  if (!leaving_) return;
  if (entered_) emit_(util::OrderedJson{{"type", "leave"}});
  reset();
}

FileDrag::DropNext FileDrag::drop(DragPoint at) {
  leaving_ = false;
  active_ = dropping_ = true;
  if (!entered_) {
    // The first motion's request is still unanswered, so a second one is not made.
    if (requested_) return DropNext::Wait;
    requested_ = true;
    return DropNext::Request;
  }
  send("drop", &paths_, at);
  reset();
  return DropNext::Finish;
}

}  // namespace quarnel::app
