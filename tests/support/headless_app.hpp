#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

// `quarnel --headless` started as a child with its stdout on a pipe.
struct HeadlessApp {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string first_line;  // the QUARNEL_URL line, or empty when none came
};

// Starts the program and reads its first line. The child inherits the test's environment
// (TempDataRoot) with `env` set on top.
HeadlessApp start_headless(const std::string& binary,
                           const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace quarnel::testing
