#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

// A scratch folder of the fuzzing process's own, made once and removed at exit.
namespace quarnel::fuzz {

inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ::abort();
    return std::filesystem::path(pattern);
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } remover;
  return dir;
}

}  // namespace quarnel::fuzz
