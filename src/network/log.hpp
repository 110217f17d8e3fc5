#pragma once

#include <string>

#include "diag/diag.hpp"

namespace quarnel::network {

// One line to the launcher log; never fails its caller.
inline void log_line(const std::string& line) { diag::write(line); }

// The separator every network log line puts between what was tried and what happened.
inline constexpr const char* kDash = " \u2014 ";

}  // namespace quarnel::network
