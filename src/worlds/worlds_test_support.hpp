#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_dir.hpp"

// What the world tests share: a data root with one instance "inst", views of folders to compare
// before and after, and archives crafted with Python's zipfile.
namespace quarnel::worlds::test {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Writes an archive with Python's zipfile; `body` sees `z` open for writing and may patch bytes
// of `data` (the finished archive, `struct` imported) before it is saved.
inline void python_zip(const std::filesystem::path& out, const std::string& body, const std::string& patch = "") {
  const std::string script =
      "import io, struct, zipfile, sys\n"
      "buf = io.BytesIO()\n"
      "z = zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED)\n" +
      body + "\nz.close()\ndata = bytearray(buf.getvalue())\n" + patch +
      "\nopen(sys.argv[1], 'wb').write(bytes(data))\n";
  const std::filesystem::path py = out.string() + ".py";
  testing::write_file(py, script);
  ASSERT_EQ(std::system(("python3 " + quoted(py) + " " + quoted(out)).c_str()), 0);
}

struct Instance {
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  std::filesystem::path saves = dir.path() / "instances" / "inst" / ".minecraft" / "saves";
  std::filesystem::path backups = dir.path() / "instances" / "inst" / "backups";
};

// 2024-05-01T10:20:30Z
inline const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714558830000));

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
