#include "util/path_lock.hpp"

#include <string>
#include <unordered_map>

namespace quarnel::util {

namespace fs = std::filesystem;

namespace {

struct LockTable {
  std::mutex mutex;
  // By the tidied path's text: comparing paths part by part grew costly with every instance.
  std::unordered_map<std::string, std::weak_ptr<std::mutex>> entries;
};

// Never destroyed: a guard a detached thread still holds may be let go after exit began.
LockTable& lock_table() {
  static auto* table = new LockTable;
  return *table;
}

}  // namespace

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
  LockTable& table = lock_table();
  std::string key = path_lock_key(file).native();
  std::lock_guard lock(table.mutex);
  auto [it, added] = table.entries.try_emplace(key);
  if (!added) {
    if (auto live = it->second.lock()) return live;
  }
  // The entry goes with its last holder, so a path locked once costs nothing afterwards. The
  // deleter erases only an entry nobody holds: a new holder of the key may have come meanwhile.
  std::shared_ptr<std::mutex> made(new std::mutex, [&table, key = std::move(key)](std::mutex* m) {
    delete m;
    std::lock_guard lock(table.mutex);
    if (auto it = table.entries.find(key); it != table.entries.end() && it->second.expired())
      table.entries.erase(it);
  });
  it->second = made;
  return made;
}

std::size_t path_lock_entries() {
  LockTable& table = lock_table();
  std::lock_guard lock(table.mutex);
  return table.entries.size();
}

}  // namespace quarnel::util
