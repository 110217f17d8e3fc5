#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

// The game's NBT format, uncompressed: every tag type is kept, so a file read and written back
// loses nothing the program does not change.
namespace quarnel::worlds::nbt {

struct Tag;
struct NamedTag;

struct List {
  std::uint8_t element_type = 0;  // the tag id of every item; 0 for an empty list
  std::vector<Tag> items;
};

struct Compound {
  std::vector<NamedTag> entries;  // in file order
  Tag* find(std::string_view name);
  const Tag* find(std::string_view name) const;
};

// The alternatives in tag-id order: Byte is id 1, LongArray id 12.
using Value = std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double,
                           std::vector<std::int8_t>, std::string, List, Compound,
                           std::vector<std::int32_t>, std::vector<std::int64_t>>;

struct Tag {
  Value value;
  std::uint8_t id() const { return static_cast<std::uint8_t>(value.index() + 1); }
};

struct NamedTag {
  std::string name;
  Tag tag;
};

// Strings are UTF-8 in memory and the game's modified UTF-8 in files (NUL as C0 80, a code
// point above U+FFFF as two three-byte surrogates). Anything else passes unchanged both ways, so
// a file the game wrote re-encodes to the same bytes.
std::string from_modified_utf8(std::string_view bytes);
std::string to_modified_utf8(std::string_view text);

// The most memory a read tree may take. Every small tag costs tens of bytes in memory, so without
// it a gzip file of a few kilobytes that inflates to a list of millions of empty tags would take
// gigabytes.
inline constexpr std::size_t kTreeMemoryCap = 268'435'456;

// The root tag of a whole file; the reader's message when the bytes are not NBT or their tree
// would take more than `memory_cap` bytes.
tl::expected<NamedTag, std::string> read(std::string_view bytes,
                                         std::size_t memory_cap = kTreeMemoryCap);
// The same, refusing any list or array of more than `item_cap` items before reading it: the
// reader of the files settings sync shares between instances.
inline constexpr std::size_t kSyncItemCap = 10'000'000;
tl::expected<NamedTag, std::string> read_capped(std::string_view bytes, std::size_t item_cap = kSyncItemCap);
// The file bytes; the writer's message when a tag cannot be written (a too long string, a list
// whose items differ in type).
tl::expected<std::string, std::string> write(const NamedTag& root);

}  // namespace quarnel::worlds::nbt
