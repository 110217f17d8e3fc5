/*
 * Numbers a channel's messages and hands them to its sink as frames, until one end frame closes
 * the sequence.
 */
#include "ipc/channel.hpp"

namespace quarnel::ipc {

util::OrderedJson channel_frame(std::uint32_t index, util::OrderedJson message) {
  util::OrderedJson frame;
  frame["index"] = index;
  frame["message"] = std::move(message);
  return frame;
}

util::OrderedJson channel_end_frame(std::uint32_t index) {
  util::OrderedJson frame;
  frame["index"] = index;
  frame["end"] = true;
  return frame;
}

void ChannelState::send(util::OrderedJson message) {
  std::lock_guard lock(mutex_);
  if (closed_ || !sink_) return;
  sink_(id_, channel_frame(next_++, std::move(message)));
}

void ChannelState::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  // `next_` is now the count of messages sent: after indexes 0, 1 and 2 the end carries 3.
  if (sink_) sink_(id_, channel_end_frame(next_));
}

}  // namespace quarnel::ipc
