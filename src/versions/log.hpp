#pragma once

#include <string_view>

#include "diag/diag.hpp"

// This subsystem's launcher-log lines ("install: ", "versions: ", "assets: ", "verify: ").
namespace quarnel::versions {

// One line to the launcher log; never fails its caller.
inline void log_line(std::string_view line) { diag::write(line); }

}  // namespace quarnel::versions
