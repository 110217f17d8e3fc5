#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mods/store.hpp"

// Jars built with libzip at test time, and a stand-in for files another program holds.
namespace quarnel::mods::test {

struct JarEntry {
  std::string name;
  std::string content;
  bool encrypted = false;
};

// The bytes of a jar holding `entries`, written through a scratch file.
inline std::string make_jar(const std::vector<JarEntry>& entries) {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("quarnel-jar-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(&entries)) + ".zip");
  int err = 0;
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    // A name ending in "/" is a folder entry; a name that is not UTF-8 is stored as code page 437.
    if (e.name.ends_with('/')) {
      if (zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_GUESS) < 0) throw std::runtime_error("zip_dir_add failed");
      continue;
    }
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    const zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) throw std::runtime_error("zip_file_add failed");
    if (e.encrypted &&
        zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "secret") != 0)
      throw std::runtime_error("zip_file_set_encryption failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
  std::ifstream in(scratch, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  std::filesystem::remove(scratch);
  return out.str();
}

// Refuses one operation on one path while it lives, as a file held open elsewhere would.
class FileFault {
 public:
  FileFault(std::string op, std::filesystem::path path, std::errc code = std::errc::permission_denied) {
    set_file_fault_hook([op = std::move(op), path = std::move(path), code](
                            std::string_view o, const std::filesystem::path& p) {
      return o == op && p == path ? std::make_error_code(code) : std::error_code();
    });
  }
  ~FileFault() { set_file_fault_hook({}); }
  FileFault(const FileFault&) = delete;
  FileFault& operator=(const FileFault&) = delete;
};

}  // namespace quarnel::mods::test
