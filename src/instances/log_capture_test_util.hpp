#pragma once

#include "diag/log_capture.hpp"

namespace quarnel::instances {
using diag::LogCapture;
}  // namespace quarnel::instances
