// A server folder's launch files: manifest text, properties text and run-script lines. A version
// a script token names is always one plain folder name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/running/launch_files.hpp"

// Runs the launch-file readers over one input: the whole text as a manifest and as properties,
// then line by line and token by token as a run script. Results are dropped except a version found
// in a token, which traps if it could not name a single folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::servers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"Main-Class", "Class-Path"}) (void)manifest_attribute(text, name);
  (void)properties_value(text, "serverJar");
  // The inclusive bound also visits the empty line after a final line feed: "a\n" gives "a", then
  // "", and start becomes 3, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    (void)is_script_comment(line);
    for (std::size_t at = 0; at <= line.size();) {
      std::size_t blank = line.find(' ', at);
      if (blank == std::string_view::npos) blank = line.size();
      if (auto version = args_file_version(line.substr(at, blank - at),
                                           "libraries/net/minecraftforge/forge")) {
        if (version->empty() || *version == "." || *version == ".." ||
            version->find('/') != std::string::npos) {
          __builtin_trap();
        }
      }
      at = blank + 1;
    }
    start = end + 1;
  }
  return 0;
}
