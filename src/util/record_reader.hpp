#pragma once

#include <compare>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <unordered_map>
#include <vector>

#include "util/file_read.hpp"
#include "util/json.hpp"

// The strict reader of our JSON record files. It refuses what a lenient parser would let through
// (a byte order mark, a key given twice, nesting deeper than any record has) and remembers where
// each value sits, so that a failure found later, while the tree is turned into a record, can
// still say "at line L column C".
//
// Lines and columns count as the record files have always counted them: lines from 1, columns
// in bytes from the start of the line, pointing just past the character that gave the failure
// away (a column of 0 is the end of the previous line's newline).
namespace quarnel::util {

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
  auto operator<=>(const TextPosition&) const = default;
};

// Containers nested this deep are refused rather than walked.
inline constexpr std::size_t kMaxRecordDepth = 128;

class RecordBuilder;

// What a key given twice in one object does. Records refuse it; a document that also holds maps
// keeps the last value and leaves the refusal to the objects its reader takes as records.
enum class RepeatedKeys { Refuse, KeepLast };

// The first key given twice in one object, and the failure a record reports for it.
struct KeyRepeat {
  std::string key;
  TextPosition at;
  std::string failure;  // "duplicate field `k` at line L column C"
};

// Whether the document notes where each value sits. A reader that drops the reason of a failure
// (a cache read as empty when malformed) skips it; its failures then point at the document's end.
enum class ValuePositions { Keep, Skip };

class RecordDocument {
 public:
  const Json& root() const { return *root_; }

  // Where a failure about `node` is reported. `content` false: the value itself is wrong, which
  // shows just after it (just after the opening bracket of an array or object). `content` true:
  // something inside it is wrong or missing, which shows once it has ended. A node that is not
  // part of this document counts as the whole document.
  TextPosition failure_position(const Json* node, bool content) const;

  // "<reason> at line L column C".
  std::string describe_failure(std::string_view reason, const Json* node, bool content) const;

  // The first key `object` was given twice, read with RepeatedKeys::KeepLast; the failure is the
  // one parsing would have reported at that key.
  std::optional<KeyRepeat> repeated_key(const Json& object) const;
  // Every repetition of a key in `object`, in text order.
  std::vector<KeyRepeat> repeated_keys(const Json& object) const;

 private:
  friend class RecordBuilder;
  friend tl::expected<RecordDocument, std::string> parse_record_text(std::string_view text,
                                                                     RepeatedKeys repeated,
                                                                     ValuePositions positions);

  RecordDocument() = default;  // made only by parse_record_text

  struct Span {
    std::size_t open_end = 0;  // just past the opening bracket; the value's end for scalars
    std::size_t end = 0;       // just past the value
  };
  TextPosition position_of(std::size_t offset) const;

  std::unique_ptr<Json> root_;  // on the heap, so that node addresses survive moves
  std::unordered_map<const Json*, Span> spans_;
  struct Repeat {
    std::string key;
    std::size_t offset = 0;
  };
  std::unordered_map<const Json*, std::vector<Repeat>> repeats_;  // per object, in text order
  std::vector<std::size_t> line_starts_;
  std::size_t size_ = 0;
};

// Parses one JSON value with only white space around it. Failures read like "duplicate field `id`
// at line 2 column 7" or "expected value at line 1 column 1".
tl::expected<RecordDocument, std::string> parse_record_text(
    std::string_view text, RepeatedKeys repeated = RepeatedKeys::Refuse,
    ValuePositions positions = ValuePositions::Keep);

std::string describe_position(const TextPosition& at);

// Walks a strictly read document as records; the first failure is kept and says which record
// it expected and where ("missing field `url` in FileDownload at line 3 column 5").
class RecordWalker {
 public:
  explicit RecordWalker(const RecordDocument& doc) : doc_(doc) {}

  std::optional<std::string> fail(const std::string& reason, const Json& node, bool content);
  const std::optional<std::string>& error() const { return error_; }

  // An object read as a record: a key given twice in it fails.
  const Json* object(const Json& node, std::string_view record);
  // An object read as a map: a key given twice in it kept its last value.
  const Json* map(const Json& node, std::string_view what);
  const Json* member(const Json& object, const char* key, std::string_view record);
  bool text(const Json& object, const char* key, std::string_view record, std::string& out);
  // A non-negative JSON integer: a negative one or a fraction fails.
  bool count(const Json& object, const char* key, std::string_view record, std::uint64_t& out);

 private:
  const RecordDocument& doc_;
  std::optional<std::string> error_;
};

}  // namespace quarnel::util
