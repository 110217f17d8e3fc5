/*
 * Decides by a file lock which process is the running copy, and passes later command lines to it
 * over a Unix socket. start() alternates between forward(), which acts as the client, and claim(),
 * which takes the lock, binds the socket and starts the serve() thread. That thread hands each
 * connection to take_one(), which passes the arguments to the callback or keeps them until
 * deliver_to() sets one. deliver_mutex_ guards the callback and the kept list.
 */
#include "app/intents/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "diag/diag.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxArgs = 4096;
// Bounds the sum of all argument sizes in one hand-over (1,048,576 bytes), not each argument.
constexpr std::uint32_t kMaxBytes = 1 << 20;

std::string errno_text() { return std::strerror(errno); }

// Loops because send may accept only part of the data. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before everything arrived. A request for zero bytes never gets
    // here and succeeds, which is how empty arguments pass.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool peer_is_us(int fd) {
  // The kernel supplies these credentials, so they do not depend on anything the peer sends.
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void set_timeouts(int fd) {
  // Two seconds for each blocking call, not for the whole exchange.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which comes from the zeroed struct: with
  // Linux's 108-byte field, 107 bytes fit.
  if (path.native().size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return addr;
}

// The folder is ours alone: made 0700, and refused when it is a link or another user's.
std::optional<std::string> prepare_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  // An existing folder is accepted here only to be checked below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_text();
  struct stat st {};
  // lstat does not follow links, so a symlink to a folder fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0) return errno_text();
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::getuid()) return "owned by another user";
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return errno_text();
  return std::nullopt;
}

}  // namespace

fs::path instance_socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls through to /tmp, where the uid keeps users' folders
  // apart.
  if (runtime && *runtime == '/') return fs::path(runtime) / "com.quarnel.app";
  return fs::path("/tmp") / fmt::format("com.quarnel.app-{}", ::getuid());
}

InstanceGuard::InstanceGuard(fs::path dir)
    : dir_(std::move(dir)), socket_(dir_ / "instance.sock") {}

InstanceGuard::~InstanceGuard() {
  if (thread_.joinable()) {
    const char stop = 1;
    // The byte wakes the poll in serve(). Joining before the descriptors close keeps the thread
    // from using closed ones.
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &stop, 1);
    thread_.join();
  }
  // The socket is removed while the lock is still held; after release, this could delete the
  // socket of a new copy.
  if (listen_fd_ >= 0) ::unlink(socket_.c_str());
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1], lock_fd_})
    if (fd >= 0) ::close(fd);
}

bool InstanceGuard::forward(const std::vector<std::string>& argv) {
  // A returned value is a problem text, so true here means the folder was refused.
  if (prepare_dir(dir_)) return false;
  const auto addr = address_of(socket_);
  if (!addr) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
    if (!peer_is_us(fd)) {
      diag::write("[single-instance] the running copy's socket belongs to another user; ignored");
    } else {
      set_timeouts(fd);
      std::string message;
      // Counts and sizes travel as four bytes in host order, which works because both ends share a
      // machine. {"q", "x"} becomes 4 + (4 + 1) + (4 + 1) = 14 bytes.
      auto put = [&message](std::uint32_t v) { message.append(reinterpret_cast<char*>(&v), 4); };
      put(static_cast<std::uint32_t>(argv.size()));
      for (const auto& arg : argv) {
        put(static_cast<std::uint32_t>(arg.size()));
        message += arg;
      }
      char ack = 0;
      // The acknowledgement confirms that the arguments were received, not that the callback has
      // run.
      taken = send_all(fd, message.data(), message.size()) && recv_all(fd, &ack, 1) && ack == 1;
    }
  }
  ::close(fd);
  return taken;
}

InstanceGuard::Role InstanceGuard::start(const std::vector<std::string>& argv,
                                         std::string& problem) {
  // The lock holder binds right after locking; only a broken copy makes this run out.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  constexpr auto kPause = std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < give_up) {
    if (forward(argv)) return Role::HandedOver;
    auto claimed = claim();
    if (claimed) return Role::Running;
    // Stays set even if a later round succeeds, so it has meaning only when the role is Alone.
    problem = claimed.error().message();
    // Only a lock held by another copy is worth waiting for; other failures end the attempts at
    // once.
    if (!held_elsewhere_) return Role::Alone;
    std::this_thread::sleep_for(kPause);
  }
  return Role::Alone;
}

void InstanceGuard::deliver_to(OnSecond on_second) {
  // Held while the kept command lines run, so a new one cannot overtake them. The callback must
  // not call deliver_to() itself, because this mutex is not recursive.
  std::lock_guard lock(deliver_mutex_);
  on_second_ = std::move(on_second);
  // Kept command lines run on the calling thread. An empty callback discards them.
  for (auto& argv : std::exchange(kept_, {})) {
    if (on_second_) on_second_(std::move(argv));
  }
}

Result<void> InstanceGuard::listen(OnSecond on_second) {
  if (auto claimed = claim(); !claimed) return claimed;
  deliver_to(std::move(on_second));
  return {};
}

Result<void> InstanceGuard::claim() {
  held_elsewhere_ = false;
  // Already listening counts as success, so listen() after start() just sets the callback.
  if (listen_fd_ >= 0) return {};
  auto fail = [this](std::string what) {
    return error::fail(error::variants::Io{.path = socket_.string(), .details = std::move(what)});
  };
  if (auto problem = prepare_dir(dir_)) return fail(*problem);
  const auto addr = address_of(socket_);
  if (!addr) return fail("path too long for a socket");
  const fs::path lock = dir_ / "instance.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail(errno_text());
  // The lock belongs to this open descriptor, so a second guard in the same process is refused
  // too, and the kernel frees it if the process dies.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close can change it.
    held_elsewhere_ = errno == EWOULDBLOCK;
    ::close(lock_fd_);
    lock_fd_ = -1;
    return fail("another copy is running");
  }
  // A socket left by a copy that died answers nobody; it is replaced.
  ::unlink(socket_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    // The reason is saved first, since the closes below may overwrite errno.
    const std::string why = errno_text();
    // A copy that cannot listen lets the next start have the lock rather than wait on it.
    for (int* fd : {&listen_fd_, &lock_fd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return fail(why);
  }
  // Started last because serve() uses both the listening socket and the stop pipe.
  thread_ = std::thread([this] { serve(); });
  return {};
}

void InstanceGuard::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before new connections, so a waiting client cannot delay shutdown.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    take_one(fd);
    ::close(fd);
  }
}

void InstanceGuard::take_one(int fd) {
  if (!peer_is_us(fd)) {
    diag::write("[single-instance] refused a hand-over from another user");
    return;
  }
  set_timeouts(fd);
  std::uint32_t count = 0;
  if (!recv_all(fd, &count, 4) || count > kMaxArgs) return;
  std::vector<std::string> argv;
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t size = 0;
    // total never exceeds kMaxBytes, so the subtraction cannot wrap, whereas adding size first
    // could. With total at 1,048,570, a size of 6 passes and 7 is refused.
    if (!recv_all(fd, &size, 4) || size > kMaxBytes - total) return;
    total += size;
    std::string arg(size, '\0');
    if (!recv_all(fd, arg.data(), size)) return;
    argv.push_back(std::move(arg));
  }
  // Sent before delivery, so the second start need not wait for the callback. The early returns
  // above send nothing, which makes forward() report false.
  const char ack = 1;
  send_all(fd, &ack, 1);
  std::lock_guard lock(deliver_mutex_);
  if (on_second_) {
    on_second_(std::move(argv));
  } else {
    kept_.push_back(std::move(argv));
  }
}

}  // namespace quarnel::app
