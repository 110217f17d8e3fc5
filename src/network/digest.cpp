#include "network/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "util/file_read.hpp"
#include "util/hex.hpp"

namespace quarnel::network {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {

// Fetched once: initialising with EVP_sha1() and the like looks the algorithm up again on every
// digest, under the library's locks, which costs more than hashing a small file.
const EVP_MD* fetched(DigestKind kind) {
  static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (kind) {
    case DigestKind::Sha1: return sha1 ? sha1 : EVP_sha1();
    case DigestKind::Md5: return md5 ? md5 : EVP_md5();
    case DigestKind::Sha256: return sha256 ? sha256 : EVP_sha256();
    case DigestKind::Sha512: break;
  }
  return sha512 ? sha512 : EVP_sha512();
}

}  // namespace

Hasher::Hasher(DigestKind kind) : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, fetched(kind), nullptr);
}
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view bytes) {
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, out, &len);
  return util::to_hex({out, len});
}

std::string hex_digest(DigestKind kind, std::string_view bytes) {
  Hasher h(kind);
  h.update(bytes);
  return h.finish_hex();
}

namespace {

// Hashes the open file `fd` from where it stands to its end.
Result<std::string> sha1_of_open_file(int fd, const char* name) {
  // Block by block through one buffer per thread: a patched game jar or a runtime archive runs
  // to tens of megabytes, and an install checks thousands of small files one after another.
  constexpr std::size_t kBlock = 128 * 1024;
  thread_local const std::unique_ptr<char[]> block(new char[kBlock]);
  Hasher hasher(DigestKind::Sha1);
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return error::fail(error::io_error(name, std::error_code(errno, std::generic_category())));
    }
    hasher.update(std::string_view(block.get(), static_cast<std::size_t>(n)));
  }
  return hasher.finish_hex();
}

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::pair<time_t, long> modified{0, 0};
  std::pair<time_t, long> changed{0, 0};

  static FileIdentity of(const struct stat& st) {
    return {st.st_dev,
            st.st_ino,
            st.st_size,
            {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
            {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
  }
  bool operator==(const FileIdentity&) const = default;
};

struct Remembered {
  FileIdentity identity;
  std::string sha1;
};

// File times move in the kernel's clock ticks, or in whole seconds on file systems that keep no
// fractions; a change inside that tick may not move them at all.
bool settled_before(const FileIdentity& id, const timespec& hashed_at) {
  const bool whole_seconds = id.changed.second == 0 && id.modified.second == 0;
  const long long margin_ns = whole_seconds ? 2'000'000'000LL : 50'000'000LL;
  const long long changed_ns =
      static_cast<long long>(id.changed.first) * 1'000'000'000LL + id.changed.second;
  const long long hashed_ns =
      static_cast<long long>(hashed_at.tv_sec) * 1'000'000'000LL + hashed_at.tv_nsec;
  return changed_ns + margin_ns < hashed_ns;
}

class RememberedDigests {
 public:
  std::optional<std::string> find(const FileIdentity& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({id.device, id.inode});
    if (it == entries_.end() || !(it->second.identity == id)) return std::nullopt;
    return it->second.sha1;
  }
  void store(const FileIdentity& id, std::string sha1) {
    std::lock_guard lock(mutex_);
    // Only large files of installs come here; the bound only keeps a long session in check.
    if (entries_.size() >= 4096) entries_.clear();
    entries_[{id.device, id.inode}] = {id, std::move(sha1)};
  }
  void drop(const FileIdentity& id) {
    std::lock_guard lock(mutex_);
    entries_.erase({id.device, id.inode});
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, Remembered> entries_;
};

RememberedDigests& remembered() {
  static RememberedDigests digests;
  return digests;
}

}  // namespace

Result<std::string> file_sha1_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return error::fail(error::io_error(name, std::error_code(errno, std::generic_category())));
  auto digest = sha1_of_open_file(fd, name);
  ::close(fd);
  return digest;
}

Result<std::string> remembered_file_sha1(const std::filesystem::path& path, bool reuse) {
  const char* name = path.c_str();
  const auto failure = [name] {
    return error::fail(error::io_error(name, std::error_code(errno, std::generic_category())));
  };
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure();
  timespec hashed_at{};
  ::clock_gettime(CLOCK_REALTIME, &hashed_at);
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    auto failed = failure();
    ::close(fd);
    return failed;
  }
  const FileIdentity id = FileIdentity::of(before);
  if (reuse && S_ISREG(before.st_mode)) {
    if (auto known = remembered().find(id)) {
      ::close(fd);
      return std::move(*known);
    }
  }
  auto digest = sha1_of_open_file(fd, name);
  // Remembered only when nothing moved while it was read and its times had settled before.
  struct stat after {};
  const bool unchanged = digest && ::fstat(fd, &after) == 0 && FileIdentity::of(after) == id;
  ::close(fd);
  if (!digest) return digest;
  if (S_ISREG(before.st_mode) && unchanged && settled_before(id, hashed_at)) {
    remembered().store(id, *digest);
  } else {
    remembered().drop(id);
  }
  return digest;
}

tl::expected<FileDigest, std::error_code> regular_file_sha1(const std::filesystem::path& path) {
  auto file = util::open_regular_file(path);
  if (!file) return tl::unexpected(file.error());
  constexpr std::size_t kBlock = 128 * 1024;
  const std::unique_ptr<char[]> block(new char[kBlock]);
  Hasher hasher(DigestKind::Sha1);
  FileDigest out;
  for (;;) {
    const ssize_t n = ::read(file->get(), block.get(), kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::generic_category()));
    }
    hasher.update(std::string_view(block.get(), static_cast<std::size_t>(n)));
    out.size += static_cast<std::uint64_t>(n);
  }
  out.sha1 = hasher.finish_hex();
  return out;
}

Result<std::string> file_sha1(const std::filesystem::path& path) {
  return file_sha1_at(AT_FDCWD, path.c_str());
}

}  // namespace quarnel::network
