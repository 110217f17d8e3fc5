#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Which executable a process id belongs to, as /proc tells it.
namespace quarnel::process {

struct ProcessImage {
  enum class Kind { Path, Gone, Inaccessible };
  Kind kind = Kind::Gone;
  std::string path;  // for Path: the full path of the executable
};

// Gone: no process has the id (or it has ended and awaits its parent). Inaccessible: the
// process may exist but cannot be looked at, e.g. another user's.
ProcessImage process_image_path(std::uint32_t pid, const std::filesystem::path& proc = "/proc");

enum class ImageCheck { Matches, NotMatching, Inaccessible };

// Whether the executable's path contains `expected`, ASCII case ignored. A live process that
// cannot be looked at is Inaccessible, never NotMatching, so it is not taken for a dead one.
ImageCheck pid_image_check(std::uint32_t pid, std::string_view expected,
                           const std::filesystem::path& proc = "/proc");

// The check that a process named by a pid file is a Java process.
ImageCheck pid_is_java(std::uint32_t pid);

}  // namespace quarnel::process
