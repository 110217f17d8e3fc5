#pragma once

#include <filesystem>
#include <system_error>

namespace quarnel::platform {

// The full path of this program's executable; `ec` says why it could not be read.
inline std::filesystem::path current_exe(std::error_code& ec) {
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace quarnel::platform
