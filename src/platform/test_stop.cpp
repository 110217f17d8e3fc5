/*
 * Compares each step with an environment variable read once per process and, on a match, announces
 * the stop and sleeps until killed.
 */
#include "platform/test_stop.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quarnel::platform {

void stop_point_for_tests(std::string_view step) {
  static const std::string wanted = [] {
    const char* value = std::getenv("QUARNEL_TEST_TXN_STOP_AT");
    return std::string(value ? value : "");
  }();
  if (wanted.empty() || wanted != step) return;
  static const char kLine[] = "stopped\n";
  if (::write(1, kLine, sizeof kLine - 1) < 0) ::_exit(3);
  // pause returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

}  // namespace quarnel::platform
