#pragma once

#include <string_view>

// A test seam, inert unless QUARNEL_TEST_TXN_STOP_AT names `step`: the process says "stopped" on
// its standard output and waits there to be killed. For steps below the content transactions
// (deleting, importing and moving folders).
namespace quarnel::platform {

void stop_point_for_tests(std::string_view step);

}  // namespace quarnel::platform
