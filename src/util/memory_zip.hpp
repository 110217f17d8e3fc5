#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Why an archive file did not open: the system's error when the file itself could not be opened
// (a folder is EISDIR), else libzip's text for a file that is no readable archive.
struct ZipFileError {
  std::error_code os;
  std::string text;
  // One line for a message: the system's text or libzip's.
  std::string message() const { return os ? os.message() : text; }
};

class MemoryZip {
 public:
  // Failure: the archive reader's message.
  static tl::expected<MemoryZip, std::string> open(std::string_view bytes,
                                                   std::uint64_t total_cap = kNoZipCap);
  // The archive at `path`, read from the file as entries are read (never held whole), under
  // the same caps. A FIFO or device is refused without waiting on it.
  static tl::expected<MemoryZip, ZipFileError> open_file(const std::filesystem::path& path,
                                                         std::uint64_t total_cap = kNoZipCap);
  // The same without following a final link.
  static tl::expected<MemoryZip, ZipFileError> open_regular_file(const std::filesystem::path& path,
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
  // What the directory says of entry `index`; none when it cannot be read.
  struct EntryStat {
    std::uint64_t size = 0;                // as declared
    std::optional<std::uint32_t> unix_mode;  // set when the entry was made on a Unix host
  };
  std::optional<EntryStat> stat_at(std::uint64_t index) const;

  // Entry `index` handed to `sink` piece by piece, at most `cap` bytes in all; the answer is the
  // number of bytes. A sink answering false stops the read (Kind Failed, message "stopped").
  using Sink = std::function<bool(std::string_view)>;
  tl::expected<std::uint64_t, ReadFailure> stream_index(std::uint64_t index, std::uint64_t cap,
                                                        const Sink& sink);

  // The whole entry `index`, at most `cap` bytes.
  tl::expected<std::string, ReadFailure> read_index(std::uint64_t index, std::uint64_t cap = kNoZipCap);

  // The whole entry named exactly `name`: none when it cannot be found or opened, else its bytes
  // or the read failure's message.
  tl::expected<std::optional<std::string>, std::string> read(const std::string& name);
  tl::expected<std::string, std::string> read_at(std::uint64_t index);

 private:
  struct Impl;
  explicit MemoryZip(std::unique_ptr<Impl> impl);
  static tl::expected<MemoryZip, ZipFileError> from_file(const std::filesystem::path& path, std::uint64_t total_cap,
                                                         bool regular_only);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::util
