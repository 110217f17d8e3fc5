#pragma once

#include <functional>
#include <string_view>

// Where this subsystem's launcher-log lines go ("install: ", "versions: ", "assets: ",
// "verify: "). Set-up points it at the launcher log; tests install a recorder.
namespace quarnel::versions {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink and returns the previous one.
LogSink set_log_sink(LogSink sink);

// One line; never fails its caller.
void log_line(std::string_view line);

}  // namespace quarnel::versions
