/*
 * Opens regular files and reads them whole under a size cap, or just their first bytes. Both
 * readers open through open_regular_file, which refuses directories, pipes and devices, and then
 * share one bounded read loop. Results are std::error_code values: system errors from errno, plus
 * a small category for files that are not regular or too large. OpenFile owns the descriptor and
 * closes it on each way out.
 */
#include "util/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarnel::util {

namespace {

class FileReadCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file read"; }
  std::string message(int value) const override {
    switch (static_cast<FileReadErrc>(value)) {
      case FileReadErrc::NotRegular: return "not a regular file";
      case FileReadErrc::TooLarge: return "file too large";
    }
    // Reached for a number outside the enumeration, since the cast above does not check it.
    return "file read failure";
  }
  // Maps the codes to standard conditions, so a caller can compare with std::errc::file_too_large
  // without knowing this category.
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<FileReadErrc>(value)) {
      case FileReadErrc::NotRegular: return std::errc::invalid_argument;
      case FileReadErrc::TooLarge: return std::errc::file_too_large;
    }
    return {value, *this};
  }
};

// Has to be called right after the failing system call, before another call can overwrite errno.
std::error_code errno_code() { return {errno, std::generic_category()}; }

// Reads into `out` until the end or `limit` bytes; once `limit` bytes are in, one more is asked
// for, so that a file of exactly `limit` bytes is told apart from a longer one (`more`).
std::error_code read_up_to(int fd, std::string& out, std::uint64_t limit, bool& more) {
  more = false;
  char buffer[65536];
  for (;;) {
    // The inner minimum keeps the unsigned subtraction from wrapping if `out` already holds more
    // than `limit`. With a limit of 10, a 10-byte file leaves room 0 and the extra one-byte read
    // meets the end; an 11-byte file delivers a byte, which sets `more` and is not appended.
    const std::uint64_t room = limit - std::min<std::uint64_t>(limit, out.size());
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room == 0 ? 1 : room));
    const ssize_t n = ::read(fd, buffer, want);
    if (n == 0) return {};
    if (n < 0) {
      // A signal interrupted the read before data arrived, so it is tried again.
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (room == 0) {
      more = true;
      return {};
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

const std::error_category& file_read_category() {
  // Error categories are compared by address, so all codes have to refer to this one object.
  static const FileReadCategory category;
  return category;
}

std::error_code make_error_code(FileReadErrc e) { return {static_cast<int>(e), file_read_category()}; }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far, which would otherwise leak. The test above keeps a
    // self-move from closing the one it should keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<OpenFile, std::error_code> open_regular_file(const std::filesystem::path& path, bool follow_links) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. O_NOFOLLOW concerns the last path component only.
  OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW)));
  if (file.get() < 0) return tl::unexpected(errno_code());
  struct stat st {};
  // Asks the open descriptor and not the path, so the file examined is the one that will be read
  // even if the path changes meanwhile.
  if (::fstat(file.get(), &st) != 0) return tl::unexpected(errno_code());
  if (S_ISDIR(st.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return tl::unexpected(make_error_code(FileReadErrc::NotRegular));
  const int flags = ::fcntl(file.get(), F_GETFL);
  // Non-blocking mode was needed just for the open and is taken off again for the reads.
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::error_code read_file_bytes(const std::filesystem::path& file, std::string& out, std::uint64_t cap,
                                bool follow_links) {
  out.clear();
  auto opened = open_regular_file(file, follow_links);
  if (!opened) return opened.error();
  // A size over the cap refuses at once; a size under it is only a hint for the buffer, as the
  // bytes that arrive are what counts.
  struct stat st {};
  if (::fstat(opened->get(), &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > cap) return make_error_code(FileReadErrc::TooLarge);
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  bool more = false;
  // The cap applies again here because the file may have grown since its size was taken. On
  // failure `out` is emptied, so no partial content is left.
  if (auto ec = read_up_to(opened->get(), out, cap, more)) {
    out.clear();
    return ec;
  }
  if (more) {
    out.clear();
    // Clearing keeps the capacity, which may be close to the cap, so this asks for the memory
    // back.
    out.shrink_to_fit();
    return make_error_code(FileReadErrc::TooLarge);
  }
  return {};
}

// Unlike read_file_bytes, a longer file is no error: with a limit of 4, "abcdef" gives "abcd" and
// sets `cut`. Callers that do not need to know may pass null for it.
std::error_code read_file_head(const std::filesystem::path& file, std::string& out, std::uint64_t limit,
                               bool* cut) {
  out.clear();
  if (cut) *cut = false;
  auto opened = open_regular_file(file);
  if (!opened) return opened.error();
  bool more = false;
  if (auto ec = read_up_to(opened->get(), out, limit, more)) {
    out.clear();
    return ec;
  }
  if (cut) *cut = more;
  return {};
}

std::string cap_text(std::uint64_t cap) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  // Picks the largest unit that divides the cap exactly, so nothing is rounded: 2048 is "2 KiB",
  // 1536 stays "1536 bytes".
  if (cap >= kGiB && cap % kGiB == 0) return std::to_string(cap / kGiB) + " GiB";
  if (cap >= kMiB && cap % kMiB == 0) return std::to_string(cap / kMiB) + " MiB";
  if (cap >= kKiB && cap % kKiB == 0) return std::to_string(cap / kKiB) + " KiB";
  return std::to_string(cap) + " bytes";
}

std::string file_read_text(const std::error_code& ec, std::uint64_t cap) {
  // The code does not carry the cap, so the caller has to pass the same value it gave to the read.
  if (ec == make_error_code(FileReadErrc::TooLarge)) return "larger than " + cap_text(cap);
  return ec.message();
}

}  // namespace quarnel::util
