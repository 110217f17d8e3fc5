#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "error/error.hpp"

namespace quarnel::network {

enum class DigestKind : std::uint8_t { Sha1, Md5, Sha256, Sha512 };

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
// The same for `name` relative to the open folder `dir` (openat): thousands of files in one
// folder are found without walking its whole path again for each. Io at `name` on failure.
Result<std::string> file_sha1_at(int dir, const char* name);

// The SHA-1 of a regular file and its length, read block by block; anything but a regular file
// is refused unread, as util::open_regular_file does.
struct FileDigest {
  std::string sha1;
  std::uint64_t size = 0;
};
tl::expected<FileDigest, std::error_code> regular_file_sha1(const std::filesystem::path& path);

// file_sha1 remembered for the rest of the process against the file's identity (device, inode,
// size, modification and change times), so a large jar checked by one step of an install is not
// read again by the next while it is unchanged. A file whose change time lies within a short
// margin of its hashing is read again next time: a second change that soon might leave its
// times as they were. Never reuses a digest when `reuse` is false; the fresh one is remembered.
Result<std::string> remembered_file_sha1(const std::filesystem::path& path, bool reuse = true);

}  // namespace quarnel::network
