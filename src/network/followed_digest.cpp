/*
 * Computes a file's SHA-1 while the file is still being written, so that little work remains at
 * the end. A background thread reads the growing file and feeds each block to a SHA-1 and to a
 * faster XXH3 checksum. finish() stops that thread, reads the finished file through XXH3 alone,
 * and accepts the SHA-1 only if both checksums, the file's identity and its size agree; otherwise
 * it hashes the file again. The mutex guards only the stop flag, and the other results may be read
 * once the thread is joined.
 */
#include "network/followed_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "network/digest.hpp"

namespace quarnel::network {

namespace {

constexpr std::size_t kBlock = 128 * 1024;

// Reads errno, so it must be called before another call can change it.
Error io_at(const std::filesystem::path& path) {
  return error::io_error(path.string(), std::error_code(errno, std::generic_category()));
}

// Owns the XXH3 state and frees it on destruction, so it is used in place. Two digests can be
// compared only if both were reset with the same seed.
struct Xxh {
  XXH3_state_t* state = XXH3_createState();
  ~Xxh() { XXH3_freeState(state); }
  void reset(XXH64_hash_t seed) { XXH3_128bits_reset_withSeed(state, seed); }
  void update(const char* bytes, std::size_t n) { XXH3_128bits_update(state, bytes, n); }
  XXH128_hash_t digest() const { return XXH3_128bits_digest(state); }
};

}  // namespace

struct FollowedSha1::State {
  std::filesystem::path path;
  XXH64_hash_t seed = 0;
  std::unique_ptr<char[]> block{new char[kBlock]};

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;

  // The follower's own, read by finish() once it has been joined.
  int fd = -1;
  // Device and inode identify the opened file, which reveals when the path has come to name
  // another one.
  dev_t device = 0;
  ino_t inode = 0;
  off_t hashed = 0;
  // Set when a read fails or the thread can't start; finish() then ignores the follower's digest.
  bool broken = false;
  Hasher sha1{DigestKind::Sha1};
  Xxh check;
  std::thread follower;

  // Returns to the state before the first open, so the next turn opens the path again and hashes
  // from byte 0.
  void restart() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    hashed = 0;
    sha1 = Hasher(DigestKind::Sha1);
    check.reset(seed);
  }

  // Reads what the writer has added since the last time; false on a failed read.
  bool drain() {
    for (;;) {
      const ssize_t n = ::read(fd, block.get(), kBlock);
      // This is only the end for now. The descriptor keeps its position, so the next call goes on
      // with the bytes added since.
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      sha1.update(std::string_view(block.get(), static_cast<std::size_t>(n)));
      check.update(block.get(), static_cast<std::size_t>(n));
      hashed += n;
    }
  }

  void follow() {
    using std::chrono::milliseconds;
    milliseconds idle{1};
    std::unique_lock lock(mutex);
    for (;;) {
      // Sampled before reading, so one full pass always follows the stop request. Sampling it
      // afterwards could miss bytes written since the last read.
      const bool last = stopping;
      // File work is done unlocked, so finish() can set the flag without waiting for a read.
      lock.unlock();
      if (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
          device = st.st_dev;
          inode = st.st_ino;
        } else if (fd >= 0) {
          restart();
        }
      }
      const off_t before = hashed;
      if (fd >= 0 && !drain()) broken = true;
      if (!broken && !last && fd >= 0) {
        // Replaced by a rename, or cut short: what was hashed is no longer the file's start.
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || now.st_dev != device || now.st_ino != inode ||
            now.st_size < hashed)
          restart();
      }
      lock.lock();
      if (last || broken) return;
      // Close behind a writer that is writing; a writer that has not begun is looked at less.
      idle = hashed > before ? milliseconds(1) : std::min(idle * 2, milliseconds(4));
      // A quiet file is polled after 2 ms and then every 4 ms, while new data brings the wait back
      // to 1 ms. A stop request ends the wait early.
      wake.wait_for(lock, idle, [this] { return stopping; });
    }
  }
};

FollowedSha1::FollowedSha1(std::filesystem::path path) : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  std::random_device random;
  state_->seed = (static_cast<XXH64_hash_t>(random()) << 32) ^ random();
  // The checksum has to be seeded before the thread starts using it.
  state_->check.reset(state_->seed);
  try {
    state_->follower = std::thread([s = state_.get()] { s->follow(); });
  } catch (const std::system_error&) {
    // Failing to start a thread isn't an error here, since finish() can hash the whole file
    // itself.
    state_->broken = true;
  }
}

FollowedSha1::~FollowedSha1() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  // The thread uses the state through a plain pointer, so it must end before the state is freed.
  // After finish() it is no longer joinable.
  if (state_->follower.joinable()) state_->follower.join();
  if (state_->fd >= 0) ::close(state_->fd);
}

Result<std::optional<std::string>> FollowedSha1::finish() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake.notify_one();
  // The file as it now stands is read for the check while the follower hashes its last part.
  const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::optional<Error> failure;
  struct stat st {};
  bool read_whole = fd >= 0 && ::fstat(fd, &st) == 0;
  // A missing file is a normal outcome and gives an empty optional, while any other open failure
  // is returned as an error.
  if (fd < 0 && errno != ENOENT) failure = io_at(s.path);
  Xxh now;
  now.reset(s.seed);
  std::unique_ptr<char[]> block(read_whole ? new char[kBlock] : nullptr);
  while (read_whole) {
    const ssize_t n = ::read(fd, block.get(), kBlock);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_whole = false;
    if (n > 0) now.update(block.get(), static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  // Comes before every return and before the follower's fields are read, because the thread
  // changes them without a lock.
  if (s.follower.joinable()) s.follower.join();
  if (failure) return error::fail(std::move(*failure));
  if (fd < 0) return std::optional<std::string>();
  // Matching size and identity don't reveal earlier bytes rewritten in place after they were
  // hashed, which is why the checksums are compared too.
  if (read_whole && !s.broken && s.fd >= 0 && st.st_dev == s.device && st.st_ino == s.inode &&
      st.st_size == s.hashed && XXH128_isEqual(now.digest(), s.check.digest())) {
    return std::optional<std::string>(s.sha1.finish_hex());
  }
  auto fresh = remembered_file_sha1(s.path, false);
  if (!fresh) return error::fail(std::move(fresh.error()));
  return std::optional<std::string>(std::move(*fresh));
}

}  // namespace quarnel::network
