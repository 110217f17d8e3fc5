#include "network/log.hpp"

#include <mutex>
#include <utility>

namespace quarnel::network {

namespace {
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}
}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  std::swap(current_sink(), sink);
  return sink;
}

void log_line(std::string line) {
  LogSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (!sink) return;
  try {
    sink(line);
  } catch (...) {
    // A log line that cannot be written is lost; the caller carries on.
  }
}

}  // namespace quarnel::network
