#pragma once

#include <string_view>

#include "diag/diag.hpp"

namespace quarnel::data_root {

// One line to the launcher log; never fails its caller.
inline void log_line(std::string_view line) { diag::write(line); }

}  // namespace quarnel::data_root
