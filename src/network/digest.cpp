#include "network/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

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

Result<std::string> file_sha1_at(int dir, const char* name) {
  const auto failure = [name] {
    return error::fail(error::io_error(name, std::error_code(errno, std::generic_category())));
  };
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure();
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
      auto failed = failure();
      ::close(fd);
      return failed;
    }
    hasher.update(std::string_view(block.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return hasher.finish_hex();
}

Result<std::string> file_sha1(const std::filesystem::path& path) {
  return file_sha1_at(AT_FDCWD, path.c_str());
}

}  // namespace quarnel::network
