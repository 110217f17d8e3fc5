#include "util/path_lock.hpp"

#include <string>
#include <unordered_map>

namespace quarnel::util {

namespace fs = std::filesystem;

fs::path path_lock_key(const fs::path& file) {
  fs::path out;
  bool first = true;
  for (const auto& part : file) {
    const bool dot = part == ".";
    if (part.empty() || (dot && !(first && file.is_relative()))) {
      first = false;
      continue;
    }
    out /= part;
    first = false;
  }
  return out;
}

std::shared_ptr<std::mutex> path_lock(const fs::path& file) {
  static std::mutex table_mutex;
  // By the tidied path's text: comparing paths part by part grew costly with every instance.
  static std::unordered_map<std::string, std::shared_ptr<std::mutex>> table;
  const std::string key = path_lock_key(file).native();
  std::lock_guard lock(table_mutex);
  auto& slot = table[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace quarnel::util
