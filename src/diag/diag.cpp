/*
 * Sends each diagnostic line to standard error, then to an optional observer, then with a
 * timestamp to the log file. `init` opens that file through `open_log`; before it succeeds and
 * after `close`, lines still reach the first two. The file and the observer have separate mutexes.
 */
#include "diag/diag.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

namespace quarnel::diag {
namespace {

struct LogFile {
  std::mutex mutex;
  bool set = false;  // init succeeded once; never undone
  int fd = -1;       // -1 after close()
};

// Built on first use, so logging works even from another file's static initialisers.
LogFile& log_file() {
  static LogFile f;
  return f;
}

std::mutex& observer_mutex() {
  static std::mutex m;
  return m;
}

Observer& observer() {
  static Observer o;
  return o;
}

// Unbuffered: a line has reached the system when write() returns.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // The system may take only part of the text, so the loop goes on with the rest; an interrupted
    // call is repeated.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::string timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  // Only the part below a second is kept: 1700000000042 ms gives 42, printed as ".042".
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("{}.{:03}", buf, millis);
}

void write(std::string_view message) {
  write_all(STDERR_FILENO, std::string(message) + "\n");
  {
    Observer current;
    {
      std::lock_guard lock(observer_mutex());
      // Copied under the lock and called outside it, so an observer can call `set_observer`
      // without deadlock.
      current = observer();
    }
    if (current) {
      try {
        current(message);
      } catch (...) {
      }
    }
  }
  LogFile& f = log_file();
  std::lock_guard lock(f.mutex);
  if (f.fd < 0) return;
  write_all(f.fd, fmt::format("{} {}\n", timestamp(), message));
}

int open_log(const std::filesystem::path& logs_dir, std::string_view version, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  if (ec) {
    error = fmt::format("{}: {}", logs_dir.string(), ec.message());
    return -1;
  }
  const auto current = logs_dir / "quarnel.log";
  const auto size = std::filesystem::file_size(current, ec);
  // A missing log makes `file_size` set `ec`, which skips the rotation. The rename replaces an
  // earlier "quarnel.prev.log", so one old log is kept.
  if (!ec && size >= kRotateBytes) {
    // A failed rename leaves the big log in place; it is appended to.
    std::filesystem::rename(current, logs_dir / "quarnel.prev.log", ec);
  }
  const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = fmt::format("{}: {}", current.string(), errno_text(errno));
    return -1;
  }
  write_all(fd, fmt::format("{} === Quarnel {} \u2014 session start ===\n", timestamp(), version));
  return fd;
}

void init(const std::filesystem::path& logs_dir, std::string_view version) {
  std::string error;
  const int fd = open_log(logs_dir, version, error);
  if (fd < 0) {
    write_all(STDERR_FILENO, fmt::format("[diag] launcher log init failed: {}\n", error));
    return;
  }
  LogFile& f = log_file();
  std::lock_guard lock(f.mutex);
  // The first successful call wins: a later one closes its own descriptor, even after `close` has
  // run.
  if (f.set) {
    ::close(fd);
    return;
  }
  f.set = true;
  f.fd = fd;
}

void close() {
  LogFile& f = log_file();
  std::lock_guard lock(f.mutex);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

Observer set_observer(Observer next) {
  std::lock_guard lock(observer_mutex());
  // After the swap `next` holds the previous observer, which the caller can put back later.
  std::swap(observer(), next);
  return next;
}

}  // namespace quarnel::diag
