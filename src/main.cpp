#include <cstdio>
#include <cstring>

#include "quarnel/build_config.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quarnel %s\n", quarnel::build::kVersion);
      return 0;
    }
  }
  std::printf("quarnel %s\n", quarnel::build::kVersion);
  return 0;
}
