#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quarnel::network {

enum class DigestKind : std::uint8_t { Sha1, Md5, Sha256 };

// An incremental digest with lower-case hexadecimal output.
class Hasher {
 public:
  explicit Hasher(DigestKind kind);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(std::string_view bytes);
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hex_digest(DigestKind kind, std::string_view bytes);

// The SHA-1 of a whole file, read block by block. Io at `path` on failure.
Result<std::string> file_sha1(const std::filesystem::path& path);

}  // namespace quarnel::network
