#pragma once

#include "util/lossy_utf8.hpp"
#include "util/memory_zip.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

// A mod jar opened from bytes in memory with the shared reader. Every entry is inflated under a
// cap, and all entries of one jar together under another, so a small archive cannot make us hold
// gigabytes (a zip bomb): an entry over its cap, like an encrypted or damaged one, counts as absent.
namespace quarnel::mods::local {

inline constexpr std::uint64_t kDescriptorCap = 4ull << 20;   // one descriptor file
inline constexpr std::uint64_t kNestedJarCap = 64ull << 20;   // one jar inside a jar
inline constexpr std::uint64_t kJarTotalCap = 256ull << 20;   // everything inflated from one jar
inline constexpr std::uint64_t kJarFileCap = 512ull << 20;    // a jar file read from disk

class JarZip {
 public:
  // The bytes must outlive the archive. Failure: the archive reader's message.
  static tl::expected<JarZip, std::string> open(std::string_view bytes);
  JarZip(JarZip&&) noexcept;
  JarZip& operator=(JarZip&&) noexcept;
  ~JarZip();

  // An entry of exactly this name that is not encrypted.
  bool has(std::string_view name) const;
  // Its whole content, or none (absent, encrypted, unreadable, over `cap` or over the jar's
  // total).
  std::optional<std::string> read(std::string_view name, std::uint64_t cap = kDescriptorCap);
  // The stored names in archive order, with whether each is encrypted.
  using Entry = util::MemoryZip::Entry;
  std::vector<Entry> entries() const;

 private:
  struct Impl;
  explicit JarZip(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using util::lossy_utf8;

}  // namespace quarnel::mods::local
