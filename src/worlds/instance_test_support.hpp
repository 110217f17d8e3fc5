#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_dir.hpp"

// One instance "inst" under a temporary data root, with the folders world commands use, and
// views of folders to compare before and after.
namespace quarnel::worlds::test {

// 2024-05-01T10:20:30Z
inline const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714558830000));

struct Instance {
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  std::filesystem::path saves = dir.path() / "instances" / "inst" / ".minecraft" / "saves";
  std::filesystem::path backups = dir.path() / "instances" / "inst" / "backups";
};

// Every entry under `folder` by relative path: a file's bytes, "<dir>" for a folder, "<link>"
// for a link (never followed).
inline std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(folder).string();
    out[rel] = e.is_symlink() ? "<link>" : e.is_directory() ? "<dir>" : testing::read_file(e.path());
  }
  return out;
}

inline std::set<std::string> entry_names(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace quarnel::worlds::test
