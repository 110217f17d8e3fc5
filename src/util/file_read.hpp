#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include <tl/expected.hpp>

// Reading files that a user, the game, a server or a mod can write. Only a regular file is read:
// the open never waits (a FIFO would wait for a writer) and the kind is judged on the opened
// descriptor, so a path swapped after a check cannot slip a FIFO or device past it. At most a
// stated cap is read, counted in the bytes that really arrive (a /proc file or a growing file says
// nothing true in its size).
namespace quarnel::util {

inline constexpr std::uint64_t kNoFileCap = std::numeric_limits<std::uint64_t>::max();

// The reader's own failures, beside the system's errno codes. NotRegular compares equal to
// std::errc::invalid_argument and TooLarge to std::errc::file_too_large.
enum class FileReadErrc { NotRegular = 1, TooLarge = 2 };
const std::error_category& file_read_category();
std::error_code make_error_code(FileReadErrc e);

// An open descriptor, closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// `path` opened for reading when it is a regular file, in blocking mode. A folder is EISDIR,
// anything else but a regular file NotRegular; without `follow_links` a final link is ELOOP.
tl::expected<OpenFile, std::error_code> open_regular_file(const std::filesystem::path& path,
                                                          bool follow_links = true);

// The whole regular file in `out`, or the error: the system's (no_such_file_or_directory when it
// is missing, which readers of optional records take as "no record"), NotRegular, or TooLarge when
// it holds more than `cap` bytes (`out` is then empty).
std::error_code read_file_bytes(const std::filesystem::path& file, std::string& out,
                                std::uint64_t cap = kNoFileCap, bool follow_links = true);

// At most the first `limit` bytes of a regular file in `out`; `cut` tells whether more followed.
std::error_code read_file_head(const std::filesystem::path& file, std::string& out,
                               std::uint64_t limit, bool* cut = nullptr);

// A cap for a message: "1 MiB", "64 KiB" or "1000 bytes".
std::string cap_text(std::uint64_t cap);
// One line for a failure of the readers above: "larger than 1 MiB" for TooLarge, else the
// error's own text.
std::string file_read_text(const std::error_code& ec, std::uint64_t cap);

}  // namespace quarnel::util

template <>
struct std::is_error_code_enum<quarnel::util::FileReadErrc> : std::true_type {};
