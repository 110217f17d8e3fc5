/*
 * Answers the page's open-file command from an environment variable, so a test decides which paths
 * come back.
 */
#include "headless/test_seams.hpp"

#include <cstdlib>
#include <string>

namespace quarnel::headless {

std::optional<util::Json> picked_files_seam(std::string_view command, const util::Json& args) {
  // Browsers send the "|" of a plugin command percent-encoded.
  if (command != "plugin:dialog|open" && command != "plugin:dialog%7Copen" &&
      command != "plugin:dialog%7copen")
    return std::nullopt;
  const char* seam = std::getenv("QUARNEL_TEST_PICK_FILES");
  if (!seam) return std::nullopt;
  util::Json paths = util::Json::array();
  std::string text(seam);
  std::size_t start = 0;
  // For "/a\n/b\n" the pieces are "/a", "/b" and an empty tail, which is dropped; start then lies
  // one past the size and ends the loop.
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const util::Json* options = &args;
  if (args.is_object() && args.contains("options") && args["options"].is_object()) options = &args["options"];
  const bool multiple = options->is_object() && options->contains("multiple") &&
                        (*options)["multiple"].is_boolean() && (*options)["multiple"].get<bool>();
  // Set but without a path still answers, with JSON null; nullopt would pass the call on.
  if (paths.empty()) return util::Json(nullptr);
  return multiple ? paths : paths[0];
}

}  // namespace quarnel::headless
