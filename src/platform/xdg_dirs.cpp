/*
 * Looks up the user's folders, taking the environment first and a stored record second. A value
 * counts only if it begins with '/', so callers get an absolute path or nothing. The lookups build
 * on each other: xdg_base_dir falls back to home_dir, and xdg_user_dir needs both to find and
 * expand the entries of user-dirs.dirs.
 */
#include "platform/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quarnel::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* var) {
  const char* value = std::getenv(var);
  if (!value || *value != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 with `found` null, so both are tested. The strings
  // of `pw` live in `buf`, hence the copy into a path before returning.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> xdg_base_dir(const char* var, std::string_view under_home) {
  if (auto base = absolute_env(var)) return base;
  if (auto home = home_dir()) return *home / under_home;
  return std::nullopt;
}

std::optional<fs::path> xdg_user_dir(std::string_view key) {
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  if (auto dir = absolute_env(name.c_str())) return dir;
  const auto home = home_dir();
  const auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  // Lines read XDG_<KEY>_DIR="$HOME/Folder" or an absolute path; the last entry wins.
  std::optional<fs::path> found;
  std::ifstream in(*config / "user-dirs.dirs");
  const std::string prefix = name + "=\"";
  for (std::string line; std::getline(in, line);) {
    // The size test refuses a line that is just the prefix: its opening quote would pass for the
    // closing one and the length below would wrap around.
    if (!line.starts_with(prefix) || line.size() <= prefix.size() || !line.ends_with('"')) continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      // The config folder can be known without a home, through XDG_CONFIG_HOME; absolute entries
      // then still count.
      if (!home) continue;
      value = home->string() + value.substr(5);
    }
    if (!value.empty() && value.front() == '/') found = fs::path(value);
  }
  return found;
}

}  // namespace quarnel::platform
