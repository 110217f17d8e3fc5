/*
 * Passes each line to one replaceable sink while holding a mutex, so a sink must not call back
 * into either function.
 */
#include "versions/log.hpp"

#include <mutex>

namespace quarnel::versions {

namespace {
std::mutex log_mutex;
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}
}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(log_mutex);
  std::swap(current_sink(), sink);
  return sink;
}

void log_line(std::string_view line) {
  std::lock_guard lock(log_mutex);
  if (current_sink()) current_sink()(line);
}

}  // namespace quarnel::versions
