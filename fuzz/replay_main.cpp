// `fuzz_replay <target> <folders or files>...` feeds every file under the given folders (or the
// given files) to the named fuzz target once, so the ordinary build checks that each target still
// builds and passes its committed corpus. Every target is linked in, its libFuzzer entry points
// renamed after it (fuzz/CMakeLists.txt). The real fuzzing is libFuzzer's, in the QUARNEL_FUZZ
// build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#define QUARNEL_FUZZ_TARGET(name)                                                                  \
  extern "C" int quarnel_fuzz_##name##_test_one_input(const std::uint8_t* data, std::size_t size); \
  extern "C" __attribute__((weak)) int quarnel_fuzz_##name##_initialize(int* argc, char*** argv);
#include "fuzz_targets.inc"
#undef QUARNEL_FUZZ_TARGET

namespace {

struct Target {
  std::string_view name;
  int (*test_one_input)(const std::uint8_t*, std::size_t);
  int (*initialize)(int*, char***);  // null when the target has none
};

const Target kTargets[] = {
#define QUARNEL_FUZZ_TARGET(name) \
  {#name, quarnel_fuzz_##name##_test_one_input, quarnel_fuzz_##name##_initialize},
#include "fuzz_targets.inc"
#undef QUARNEL_FUZZ_TARGET
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const Target* target = nullptr;
  for (const auto& candidate : kTargets) {
    if (argc > 1 && candidate.name == argv[1]) target = &candidate;
  }
  if (!target) {
    std::fprintf(stderr, "replay: usage: %s <target> <inputs>...; targets:", argv[0]);
    for (const auto& candidate : kTargets)
      std::fprintf(stderr, " %.*s", static_cast<int>(candidate.name.size()), candidate.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The target sees its own name as the program, as a libFuzzer binary of its own would.
  --argc;
  ++argv;
  if (target->initialize) target->initialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
      return 1;
    }
    // A crash names the input it happened on.
    std::fprintf(stderr, "replay: %s\n", input.c_str());
    target->test_one_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
  return 0;
}
