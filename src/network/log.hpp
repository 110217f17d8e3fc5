#pragma once

#include <functional>
#include <string>

namespace quarnel::network {

// Where the network layer's log lines go. Nothing is written until the application points
// this at the launcher log; tests install a recorder.
using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink and returns the previous one. Safe to call from any thread.
LogSink set_log_sink(LogSink sink);

// Writes one line through the current sink; never fails its caller.
void log_line(std::string line);

// The separator every network log line puts between what was tried and what happened.
inline constexpr const char* kDash = " \u2014 ";

}  // namespace quarnel::network
