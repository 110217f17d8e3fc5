#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace quarnel::ipc {

// Where a channel's frames go: the channel id and one frame. The program sends them as events
// named "__CHANNEL__:<id>".
using ChannelSink = std::function<void(const std::string& channel_id, util::OrderedJson frame)>;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The frames every channel speaks: the page puts messages back in `index` order and lets go of
// its listener once it has handed over every message before the end.
util::OrderedJson channel_frame(std::uint32_t index, util::OrderedJson message);
util::OrderedJson channel_end_frame(std::uint32_t index);

// One open channel, shared by every copy of the handle a command passes around: numbers the
// messages and sends the end once; after the end nothing more goes out.
class ChannelState {
 public:
  ChannelState(std::string id, ChannelSink sink) : id_(std::move(id)), sink_(std::move(sink)) {}
  void send(util::OrderedJson message);
  void close();

 private:
  std::mutex mutex_;  // frames leave in index order, whichever thread sends
  std::string id_;
  ChannelSink sink_;
  std::uint32_t next_ = 0;
  bool closed_ = false;
};

}  // namespace quarnel::ipc
