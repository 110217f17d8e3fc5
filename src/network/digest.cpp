#include "network/digest.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace quarnel::network {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(DigestKind kind) : impl_(std::make_unique<Impl>()) {
  const EVP_MD* md = kind == DigestKind::Sha1  ? EVP_sha1()
                     : kind == DigestKind::Md5 ? EVP_md5()
                                               : EVP_sha256();
  EVP_DigestInit_ex(impl_->ctx, md, nullptr);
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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    hex.push_back(kHex[out[i] >> 4]);
    hex.push_back(kHex[out[i] & 0xF]);
  }
  return hex;
}

std::string hex_digest(DigestKind kind, std::string_view bytes) {
  Hasher h(kind);
  h.update(bytes);
  return h.finish_hex();
}

Result<std::string> file_sha1(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return error::fail(
        error::io_error(path.string(), std::error_code(errno, std::generic_category())));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return error::fail(
        error::io_error(path.string(), std::error_code(errno, std::generic_category())));
  return hex_digest(DigestKind::Sha1, bytes);
}

}  // namespace quarnel::network
