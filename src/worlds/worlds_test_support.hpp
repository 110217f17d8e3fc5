#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_dir.hpp"

// What the world tests share: a data root with one instance "inst", and archives crafted with
// Python's zipfile.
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

}  // namespace quarnel::worlds::test
