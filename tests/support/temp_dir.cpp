/*
 * Gives tests a throwaway folder, a throwaway home built on it, and helpers to write, read and
 * collect files. The home saves each variable before redirecting it; its destructor restores them
 * first, and the base class then deletes the folder.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quarnel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quarnel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  // Canonical, so tests can compare it with paths the program resolves itself.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  // The non-throwing overload, because an exception leaving a destructor would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

TempDataRoot::TempDataRoot() {
  const std::pair<const char*, fs::path> vars[] = {
      {"HOME", home()},
      {"XDG_DATA_HOME", data_home()},
      {"XDG_CONFIG_HOME", config_home()},
      {"XDG_STATE_HOME", state_home()},
      {"XDG_CACHE_HOME", cache_home()},
  };
  for (const auto& [name, dir] : vars) {
    fs::create_directories(dir);
    const char* old = std::getenv(name);
    // Copied, as setenv may invalidate the pointer from getenv; nullopt keeps an unset variable
    // apart from an empty one.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, dir.c_str(), 1);
  }
}

TempDataRoot::~TempDataRoot() {
  for (const auto& var : saved_) {
    if (var.value) {
      ::setenv(var.name.c_str(), var.value->c_str(), 1);
    } else {
      ::unsetenv(var.name.c_str());
    }
  }
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check below also catches errors that appear only then, such
  // as a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> instance_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    // Only regular files count, so an empty folder leaves no trace in the map. The "quarnel/txn"
    // prefix has no closing slash and thus also matches longer names that begin with it.
    if (!e.is_regular_file() || rel.starts_with(".quarnel/") || rel.starts_with("quarnel/txn") ||
        rel == "quarnel/jar-hashes.json")
      continue;
    out[rel] = read_file(e.path());
  }
  return out;
}

}  // namespace quarnel::testing
