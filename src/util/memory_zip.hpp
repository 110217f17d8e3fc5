#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

// A ZIP archive read from bytes held in memory; the bytes must outlive it. What comes out of it
// can be held under caps: one per read, and one for everything inflated from the archive, so a
// small archive cannot make a reader hold gigabytes (a zip bomb). Both hold for the bytes that
// really come out, whatever sizes the archive declares.
namespace quarnel::util {

inline constexpr std::uint64_t kNoZipCap = std::numeric_limits<std::uint64_t>::max();

// A stored entry name as text: the bytes when they are UTF-8, else decoded from code page 437,
// the encoding of archives that do not mark their names as UTF-8.
std::string zip_name_text(std::string_view raw);

class MemoryZip {
 public:
  // Failure: the archive reader's message.
  static tl::expected<MemoryZip, std::string> open(std::string_view bytes,
                                                   std::uint64_t total_cap = kNoZipCap);
  MemoryZip(MemoryZip&&) noexcept;
  MemoryZip& operator=(MemoryZip&&) noexcept;
  ~MemoryZip();

  std::uint64_t count() const;
  // The stored name of entry `index`, or the archive's message.
  tl::expected<std::string, std::string> name_at(std::uint64_t index) const;
  // The index of the entry named exactly `name` (case and separators as stored).
  std::optional<std::uint64_t> locate(std::string_view name) const;
  bool encrypted_at(std::uint64_t index) const;
  // The uncompressed size the archive declares for entry `index`, unchecked.
  std::optional<std::uint64_t> declared_size_at(std::uint64_t index) const;

  // The stored names in archive order, with whether each is encrypted.
  struct Entry {
    std::string name;
    bool encrypted = false;
  };
  std::vector<Entry> entries() const;

  struct ReadFailure {
    // OverCap: more than `cap`, or than what is left of the archive's total. Unopened: the entry
    // could not be opened (an unknown method, encryption without a password).
    enum class Kind { OverCap, Unopened, Failed } kind = Kind::Failed;
    std::string message;
  };
  // The whole entry `index`, at most `cap` bytes.
  tl::expected<std::string, ReadFailure> read_index(std::uint64_t index, std::uint64_t cap = kNoZipCap);

  // The whole entry named exactly `name`: none when it cannot be found or opened, else its bytes
  // or the read failure's message.
  tl::expected<std::optional<std::string>, std::string> read(const std::string& name);
  tl::expected<std::string, std::string> read_at(std::uint64_t index);

 private:
  struct Impl;
  explicit MemoryZip(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::util
