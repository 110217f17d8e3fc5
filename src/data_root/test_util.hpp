#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "diag/log_capture.hpp"
#include "support/unprivileged.hpp"

namespace quarnel::data_root::test {

using diag::LogCapture;

using testing::as_unprivileged;

// Makes `dir` and its ancestors up to `top` traversable by others, and `dir` itself read-only.
inline void make_read_only_for_others(const std::filesystem::path& top,
                                      const std::filesystem::path& dir) {
  for (auto p = dir;; p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
    if (p == top || !p.has_relative_path()) break;
  }
  ::chmod(dir.c_str(), 0555);
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A small data root: app.json, an instance, a few nested files, the live log and a web-view
// folder (the launcher's own, which a move neither copies nor deletes).
inline void make_sample_root(const std::filesystem::path& root) {
  auto put = [&](const std::filesystem::path& rel, const std::string& text) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  };
  put("app.json", R"({"general":{"language":"en"}})");
  put("instances/alpha/instance.json", R"({"id":"alpha"})");
  put("instances/alpha/.minecraft/options.txt", "fov:70\n");
  put("versions/1.20/1.20.jar", std::string(70000, 'j'));
  put("libraries/a/b/c.jar", std::string(3000, 'c'));
  put("logs/quarnel.log", "started\n");
  put("webview/Cookies", "cookie");
}

// Every file under `root` (relative path -> content), links and the web-view folder left out.
inline std::map<std::string, std::string> files_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto rel = std::filesystem::relative(it->path(), root).string();
    if (rel.rfind("webview", 0) == 0 || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    out[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

}  // namespace quarnel::data_root::test
