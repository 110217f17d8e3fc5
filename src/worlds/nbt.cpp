/*
 * Turns the bytes of an NBT file into a tree of tags and a tree back into bytes. Reader moves one
 * cursor forward, recursing through payload for lists and compounds, and charges what the tree
 * takes against a memory cap; Writer recurses the same way and appends to one buffer. In both, a
 * false return stops the work and travels up to root, which turns it into a message or leaves one
 * for its caller. Strings change encoding on the way in and out, so the tree holds UTF-8 and the
 * file modified UTF-8.
 */
#include "worlds/nbt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

namespace quarnel::worlds::nbt {

Tag* Compound::find(std::string_view name) {
  for (auto& entry : entries)
    if (entry.name == name) return &entry.tag;
  return nullptr;
}

const Tag* Compound::find(std::string_view name) const {
  for (const auto& entry : entries)
    if (entry.name == name) return &entry.tag;
  return nullptr;
}

namespace {

// Whether any byte is one the conversion changes: most strings hold none and are copied whole.
bool any_byte_of(std::string_view in, auto changes) {
  return std::any_of(in.begin(), in.end(),
                     [&](char c) { return changes(static_cast<unsigned char>(c)); });
}

bool needs_modified_utf8(std::string_view text) {
  return any_byte_of(text, [](unsigned char b) { return b == 0 || (b & 0xF8) == 0xF0; });
}

}  // namespace

std::string from_modified_utf8(std::string_view in) {
  // ED also starts the ordinary characters U+D000 to U+D7FF, so a hit here does not yet mean a
  // surrogate; the loop decides.
  if (!any_byte_of(in, [](unsigned char b) { return b == 0xC0 || b == 0xED; }))
    return std::string(in);
  std::string out;
  // Decoding never lengthens the text: two bytes become one and six become four.
  out.reserve(in.size());
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  for (std::size_t i = 0; i < in.size();) {
    if (byte(i) == 0xC0 && i + 1 < in.size() && byte(i + 1) == 0x80) {
      out.push_back('\0');
      i += 2;
      continue;
    }
    // A high surrogate followed by a low one, each as three bytes: one code point above U+FFFF.
    if (i + 5 < in.size() && byte(i) == 0xED && (byte(i + 1) & 0xF0) == 0xA0 &&
        (byte(i + 2) & 0xC0) == 0x80 && byte(i + 3) == 0xED && (byte(i + 4) & 0xF0) == 0xB0 &&
        (byte(i + 5) & 0xC0) == 0x80) {
      // Example: ED A0 BD ED B8 80 gives high D83D and low DE00, so cp is 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600, pushed as F0 9F 98 80.
      const std::uint32_t high = 0xD000u | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      const std::uint32_t low = 0xD000u | ((byte(i + 4) & 0x3Fu) << 6) | (byte(i + 5) & 0x3Fu);
      const std::uint32_t cp = 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u);
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += 6;
      continue;
    }
    out.push_back(in[i++]);
  }
  return out;
}

std::string to_modified_utf8(std::string_view in) {
  if (!needs_modified_utf8(in)) return std::string(in);
  std::string out;
  out.reserve(in.size());
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  for (std::size_t i = 0; i < in.size();) {
    if (byte(i) == 0) {
      out += "\xC0\x80";
      ++i;
      continue;
    }
    if ((byte(i) & 0xF8) == 0xF0 && i + 3 < in.size() && (byte(i + 1) & 0xC0) == 0x80 &&
        (byte(i + 2) & 0xC0) == 0x80 && (byte(i + 3) & 0xC0) == 0x80) {
      const std::uint32_t cp = ((byte(i) & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                               ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      // Overlong forms such as F0 80 80 80 and values past U+10FFFF are copied as they stand: the
      // split below works only for a v of 20 bits.
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        // For cp 0x1F600 v is 0xF600, which splits into the units D83D and DE00, written as ED A0
        // BD and ED B8 80.
        const std::uint32_t v = cp - 0x10000;
        for (std::uint32_t unit : {0xD800u | (v >> 10), 0xDC00u | (v & 0x3FFu)}) {
          out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
          out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
        i += 4;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
  return out;
}

namespace {

// The unsigned integer of a number's size.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
             std::conditional_t<sizeof(T) == 2, std::uint16_t,
             std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// A big-endian number as read from a file into host order, and back.
template <class T>
T from_big_endian(T value) {
  if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
    return value;
  } else {
    using U = Bits<T>;
    U raw = 0;
    std::memcpy(&raw, &value, sizeof(T));
    // The value sits in the low bytes of 64 bits; the swap moves it to the top and the shift
    // brings it down again. On a little-endian host the file bytes 00 01 load as 0x0100, swap to
    // 0x0001000000000000 and shift by 48 to 1.
    raw = static_cast<U>(__builtin_bswap64(static_cast<std::uint64_t>(raw)) >> (64 - 8 * sizeof(T)));
    std::memcpy(&value, &raw, sizeof(T));
    return value;
  }
}

// Deeper nesting than any real file holds; it keeps hostile files from exhausting the stack.
constexpr int kMaxDepth = 512;
constexpr std::size_t kItemsAhead = 1024;

// Reads one tree from a view, so the bytes have to outlive the call to root. A Reader is good for
// a single call: the cursor, the charge and the error are not reset. A false with error_ empty
// means the input ran out.
class Reader {
 public:
  Reader(std::string_view bytes, std::size_t memory_cap, std::size_t item_cap)
      : bytes_(bytes), cap_(memory_cap), item_cap_(item_cap) {}

  tl::expected<NamedTag, std::string> root() {
    if (bytes_.size() >= 2 && static_cast<unsigned char>(bytes_[0]) == 0x1F &&
        static_cast<unsigned char>(bytes_[1]) == 0x8B)
      return tl::unexpected(std::string("the file is gzip-compressed, not plain NBT"));
    NamedTag out;
    std::uint8_t id = 0;
    if (!number(id)) return fail();
    if (id == 0) return tl::unexpected(std::string("the file holds no root tag"));
    if (!string(out.name) || !payload(id, out.tag, 0)) return fail();
    // Leftover bytes are refused, since the tree has no place for them and writing it back would
    // drop them.
    if (pos_ != bytes_.size())
      return tl::unexpected(fmt::format("{} bytes after the root tag", bytes_.size() - pos_));
    return out;
  }

 private:
  tl::expected<NamedTag, std::string> fail() {
    return tl::unexpected(error_.empty() ? fmt::format("the file ends early at byte {}", pos_)
                                         : error_);
  }

  bool bad(std::string message) {
    error_ = std::move(message);
    return false;
  }

  template <class T>
  bool number(T& out) {
    if (bytes_.size() - pos_ < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
    out = from_big_endian(out);
    pos_ += sizeof(T);
    return true;
  }

  // Charges the tree's memory; false (and the message) once it passes the cap.
  bool hold(std::size_t bytes) {
    held_ += bytes;
    if (held_ <= cap_) return true;
    return bad(fmt::format("the tags would take more than {} bytes of memory", cap_));
  }

  // Room for one more item, charged before it is taken: vectors grow by doubling, so what they
  // hold is counted by capacity.
  template <class V>
  bool room(V& items) {
    // A full vector with room for 1024 items is charged for 1024 more and then reserved to 2048;
    // one without any room starts with one. Since the room is made here, the emplace_back that
    // follows does not reallocate.
    if (items.size() < items.capacity()) return true;
    const std::size_t more = std::max<std::size_t>(items.capacity(), 1);
    if (!hold(more * sizeof(typename V::value_type))) return false;
    items.reserve(items.capacity() + more);
    return true;
  }

  bool string(std::string& out) {
    std::uint16_t length = 0;
    if (!number(length) || bytes_.size() - pos_ < length) return false;
    // The charge is for the file's bytes, which are at least as many as the decoded ones.
    if (!hold(length)) return false;
    out = from_modified_utf8(bytes_.substr(pos_, length));
    pos_ += length;
    return true;
  }

  // A count of items each at least `item_size` bytes long, checked against what is left.
  bool count(std::int32_t& out, std::size_t item_size) {
    if (!number(out)) return false;
    if (out < 0) return bad(fmt::format("a negative length at byte {}", pos_ - 4));
    if (static_cast<std::size_t>(out) > item_cap_)
      return bad(fmt::format("a list or array of {} items at byte {}, more than {}", out, pos_ - 4, item_cap_));
    // Dividing needs no product that could overflow: with 1024 bytes left, 256 items of four bytes
    // pass and 257 do not. The floor of 1 covers end tags, whose size is 0. The plain false is
    // reported as an early end.
    if (static_cast<std::size_t>(out) > (bytes_.size() - pos_) / std::max<std::size_t>(item_size, 1))
      return false;
    return true;
  }

  template <class T>
  bool array(std::vector<T>& out) {
    std::int32_t n = 0;
    // Both checks come before the resize, so a declared count alone allocates nothing.
    if (!count(n, sizeof(T)) || !hold(static_cast<std::size_t>(n) * sizeof(T))) return false;
    // One copy of the whole run, then the byte order turned per item: arrays hold most of a
    // large file's bytes.
    out.resize(static_cast<std::size_t>(n));
    const std::size_t size = out.size() * sizeof(T);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (size > 0) std::memcpy(out.data(), bytes_.data() + pos_, size);
    pos_ += size;
    if constexpr (sizeof(T) > 1)
      for (auto& item : out) item = from_big_endian(item);
    return true;
  }

  // The fewest bytes an item of tag type `id` takes (an end tag takes none).
  static std::size_t smallest_payload(std::uint8_t id) {
    // Indexed by tag id. A list needs five bytes, its item type and a four-byte count; a string
    // its two-byte length; a compound just its end tag. The 1 for larger ids is not reached from
    // payload, which refuses them first.
    static constexpr std::size_t kSizes[] = {0, 1, 2, 4, 8, 4, 8, 4, 2, 5, 1, 4, 4};
    return id < std::size(kSizes) ? kSizes[id] : 1;
  }

  bool payload(std::uint8_t id, Tag& out, int depth) {
    // The root is at depth 0, so 512 levels below it are read and the next one is refused,
    // whatever its type.
    if (depth > kMaxDepth) return bad("the tags are nested too deeply");
    switch (id) {
      case 1: return scalar<std::int8_t>(out);
      case 2: return scalar<std::int16_t>(out);
      case 3: return scalar<std::int32_t>(out);
      case 4: return scalar<std::int64_t>(out);
      case 5: return scalar<float>(out);
      case 6: return scalar<double>(out);
      case 7: return array(out.value.emplace<std::vector<std::int8_t>>());
      case 8: return string(out.value.emplace<std::string>());
      case 9: {
        List& list = out.value.emplace<List>();
        std::int32_t n = 0;
        // The type is stored in the tree even when the list turns out empty, so that writing it
        // back gives the same byte.
        if (!number(list.element_type)) return false;
        if (list.element_type > 12) return bad(fmt::format("unknown list item type {}", list.element_type));
        if (!count(n, smallest_payload(list.element_type))) return false;
        if (list.element_type == 0 && n > 0) return bad("a list of end tags");
        // A declared count buys room for at most kItemsAhead items before their bytes are there,
        // so lists nested in lists cannot multiply it into much; past that, room grows as items
        // are read.
        const auto ahead = std::min<std::size_t>(static_cast<std::size_t>(n), kItemsAhead);
        if (ahead > 0 && !hold(ahead * sizeof(Tag))) return false;
        list.items.reserve(ahead);
        for (std::int32_t i = 0; i < n; ++i)
          if (!room(list.items) || !payload(list.element_type, list.items.emplace_back(), depth + 1))
            return false;
        return true;
      }
      case 10: {
        // Entries gather in this depth's scratch list, reused from compound to compound, and
        // move once into a list of their exact size.
        if (pending_.size() <= static_cast<std::size_t>(depth)) pending_.resize(depth + 1);
        for (;;) {
          std::uint8_t child = 0;
          if (!number(child)) return false;
          if (child == 0) break;
          // Looked up afresh for each entry, because a deeper compound may resize pending_ and
          // move this list. The reference to entry survives that: moving a vector keeps its heap
          // buffer, and deeper compounds add to their own depth's list.
          auto& pending = pending_[depth];
          if (!room(pending)) return false;
          NamedTag& entry = pending.emplace_back();
          if (!string(entry.name) || !payload(child, entry.tag, depth + 1)) return false;
        }
        auto& pending = pending_[depth];
        Compound& compound = out.value.emplace<Compound>();
        if (!hold(pending.size() * sizeof(NamedTag))) return false;
        compound.entries.assign(std::make_move_iterator(pending.begin()),
                                std::make_move_iterator(pending.end()));
        // Clearing keeps the capacity, so the next compound at this depth starts with room already
        // charged. It also has to start empty, or it would take over what is left of these
        // entries.
        pending.clear();
        return true;
      }
      case 11: return array(out.value.emplace<std::vector<std::int32_t>>());
      case 12: return array(out.value.emplace<std::vector<std::int64_t>>());
      default: return bad(fmt::format("unknown tag type {} at byte {}", id, pos_));
    }
  }

  template <class T>
  bool scalar(Tag& out) {
    T value{};
    if (!number(value)) return false;
    out.value = value;
    return true;
  }

  std::string_view bytes_;
  std::size_t cap_;
  std::size_t item_cap_;
  std::vector<std::vector<NamedTag>> pending_;  // one per depth
  std::size_t pos_ = 0;
  std::size_t held_ = 0;
  std::string error_;
};

// After a false from root, out holds only the beginning of a file and error the reason, so out is
// to be used only after a true.
class Writer {
 public:
  bool root(const NamedTag& tag) {
    put<std::uint8_t>(tag.tag.id());
    return string(tag.name) && payload(tag.tag);
  }
  std::string out;
  std::string error;

 private:
  template <class T>
  void put(T value) {
    const T big = from_big_endian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof(T));
  }

  bool string(const std::string& text) {
    if (!needs_modified_utf8(text)) return string_bytes(text);
    return string_bytes(to_modified_utf8(text));
  }

  bool string_bytes(std::string_view s) {
    // The limit of 65,535 applies to the encoded bytes: 40,000 NULs become 80,000 bytes and are
    // refused.
    if (s.size() > std::numeric_limits<std::uint16_t>::max()) {
      error = fmt::format("a string of {} bytes is too long for NBT", s.size());
      return false;
    }
    put(static_cast<std::uint16_t>(s.size()));
    out += s;
    return true;
  }

  template <class T>
  bool array(const std::vector<T>& items) {
    if (!length(items.size())) return false;
    if constexpr (sizeof(T) == 1) {
      out.append(reinterpret_cast<const char*>(items.data()), items.size());
    } else {
      const std::size_t at = out.size();
      out.resize(at + items.size() * sizeof(T));
      char* dest = out.data() + at;
      for (T item : items) {
        const T big = from_big_endian(item);  // the same swap both ways
        std::memcpy(dest, &big, sizeof(T));
        dest += sizeof(T);
      }
    }
    return true;
  }

  bool length(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      error = "a list too long for NBT";
      return false;
    }
    put(static_cast<std::int32_t>(n));
    return true;
  }

  bool payload(const Tag& tag) {
    return std::visit(
        [&](const auto& v) -> bool {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_arithmetic_v<T>) {
            put(v);
            return true;
          } else if constexpr (std::is_same_v<T, std::string>) {
            return string(v);
          } else if constexpr (std::is_same_v<T, List>) {
            // With items present the first one decides the type and element_type is ignored, so a
            // list built without setting it is still written with its items' type. An empty list
            // has only element_type to go by.
            const std::uint8_t type = v.items.empty() ? v.element_type : v.items.front().id();
            put(type);
            if (!length(v.items.size())) return false;
            for (const auto& item : v.items) {
              // The type is written once for the whole list, so an item of another type would be
              // read back as the wrong one.
              if (item.id() != type) {
                error = "a list whose items differ in type";
                return false;
              }
              if (!payload(item)) return false;
            }
            return true;
          } else if constexpr (std::is_same_v<T, Compound>) {
            for (const auto& entry : v.entries) {
              put(entry.tag.id());
              if (!string(entry.name) || !payload(entry.tag)) return false;
            }
            put<std::uint8_t>(0);
            return true;
          } else {
            return array(v);
          }
        },
        tag.value);
  }
};

}  // namespace

tl::expected<NamedTag, std::string> read(std::string_view bytes, std::size_t memory_cap) {
  // The largest size_t means no item cap: the bytes left and the memory cap still limit a count.
  return Reader(bytes, memory_cap, std::numeric_limits<std::size_t>::max()).root();
}

tl::expected<NamedTag, std::string> read_capped(std::string_view bytes, std::size_t item_cap) {
  return Reader(bytes, kTreeMemoryCap, item_cap).root();
}

tl::expected<std::string, std::string> write(const NamedTag& root) {
  Writer writer;
  if (!writer.root(root)) return tl::unexpected(writer.error);
  // A plain return does not move a member out, so without std::move the whole file would be
  // copied.
  return std::move(writer.out);
}

}  // namespace quarnel::worlds::nbt
