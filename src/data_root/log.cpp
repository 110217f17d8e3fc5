/*
 * Passes each line to one replaceable sink, or drops it when none is set; the sink runs under the
 * mutex, so it must not log.
 */
#include "data_root/log.hpp"

#include <mutex>

namespace quarnel::data_root {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

}  // namespace

LogSink set_log_sink(LogSink next) {
  std::lock_guard lock(sink_mutex());
  std::swap(sink(), next);
  return next;
}

void log_line(std::string_view line) {
  std::lock_guard lock(sink_mutex());
  if (sink()) sink()(line);
}

}  // namespace quarnel::data_root
