#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where this folder's log lines go. The launcher log does not exist yet at start-up, so the set-up
// code installs a sink once the log is open; until then, lines go nowhere.
namespace quarnel::data_root {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink and returns the previous one (tests restore it).
LogSink set_log_sink(LogSink sink);

// One line to the launcher log; never fails its caller.
void log_line(std::string_view line);

}  // namespace quarnel::data_root
