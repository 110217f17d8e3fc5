#include "util/record_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

namespace quarnel::util {

namespace {

// How far the parser has pulled the text. The parser's events carry no positions, so the
// reader feeds it through an iterator that counts what it hands out.
struct Progress {
  std::size_t consumed = 0;
  bool reached_end = false;  // the parser looked past the last byte
};

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, Progress* progress) : at_(at), progress_(progress) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++progress_->consumed;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // The parser asks this before each byte; equality means it is now past the end.
  bool operator==(const CountingIterator& other) const {
    const bool same = at_ == other.at_;
    if (same) progress_->reached_end = true;
    return same;
  }

 private:
  const char* at_;
  Progress* progress_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Builds the tree from the parser's events and notes where each value ends. Addresses are
// noted once they are final: members of an object sit in map nodes that never move, elements
// of an array only once the array has closed and its buffer stops growing.
class RecordBuilder {
 public:
  using Span = RecordDocument::Span;

  RecordBuilder(std::string_view text, const Progress& progress, RecordDocument& doc,
                RepeatedKeys repeated, ValuePositions positions)
      : text_(text),
        progress_(progress),
        root_(*doc.root_),
        spans_(doc.spans_),
        repeats_(doc.repeats_),
        repeated_(repeated),
        positions_(positions == ValuePositions::Keep) {}

  const std::string& failure() const { return failure_; }
  std::size_t failure_offset() const { return failure_offset_; }

  bool null() { return scalar(nullptr, false); }
  bool boolean(bool v) { return scalar(v, false); }
  bool number_integer(std::int64_t v) { return scalar(v, true); }
  bool number_unsigned(std::uint64_t v) { return scalar(v, true); }
  bool number_float(double v, const std::string&) { return scalar(v, true); }
  bool string(std::string& v) { return scalar(std::move(v), false); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& frame = frames_.back();
    const std::size_t end = progress_.consumed;
    last_end_ = end;
    auto& members = frame.node->get_ref<Json::object_t&>();
    if (const auto earlier = members.find(k); earlier != members.end()) {
      // Reported where the reader would next look: the first byte after the key.
      const std::size_t at = std::min(text_.size(), skip_space(end) + 1);
      if (repeated_ == RepeatedKeys::Refuse) return fail("duplicate field `" + k + "`", at);
      repeats_[frame.node].push_back(RecordDocument::Repeat{k, at});
      forget(earlier->second);
      members.erase(earlier);
    }
    frame.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    const std::string what = ex.what();
    const auto has = [&](std::string_view part) { return what.find(part) != std::string::npos; };
    const std::size_t size = text_.size();
    const bool past_end = position > size;

    if (ex.id == 406) return fail("number out of range", std::min(position, size));
    if (has("; expected end of input")) {
      return fail("trailing characters", std::min(size, skip_space(last_end_) + 1));
    }
    if (has("; last read:")) {
      // The tokenizer refused what it was reading; `position` is just past the byte at fault.
      std::string reason;
      if (past_end) {
        reason = has("invalid string") ? "EOF while parsing a string" : "EOF while parsing a value";
      } else if (has("control character")) {
        reason = "control character (\\u0000-\\u001F) found while parsing a string";
      } else if (has("after backslash") || has("4 hex digits")) {
        reason = "invalid escape";
      } else if (has("must be followed by U+DC00")) {
        reason = "lone leading surrogate in hex escape";
      } else if (has("invalid string")) {
        reason = "invalid unicode code point";
      } else if (has("invalid number")) {
        reason = "invalid number";
      } else if (has("invalid literal") && position <= size &&
                 std::string_view("tfn").find(text_[token_start(position)]) !=
                     std::string_view::npos) {
        reason = "expected ident";
      } else {
        reason = "expected value";
      }
      return fail(reason, std::min(position, size));
    }
    if (past_end || has("unexpected end of input")) {
      if (has("while parsing object")) return fail("EOF while parsing an object", size);
      if (has("while parsing array")) return fail("EOF while parsing a list", size);
      return fail("EOF while parsing a value", size);
    }

    // A whole token came where it does not belong; report it at its first byte.
    const std::size_t start = token_start(position);
    const char c = start < size ? text_[start] : '\0';
    std::string reason;
    if (has("while parsing object key")) {
      reason = c == '}' ? "trailing comma" : "key must be a string";
    } else if (has("while parsing object separator")) {
      reason = "expected `:`";
    } else if (has("while parsing object ")) {
      reason = "expected `,` or `}`";
    } else if (has("while parsing array")) {
      reason = "expected `,` or `]`";
    } else if (c == ']' && !frames_.empty() && frames_.back().node->is_array()) {
      reason = "trailing comma";
    } else {
      reason = "expected value";
    }
    return fail(reason, std::min(size, start + 1));
  }

 private:
  struct Frame {
    Json* node;
    std::size_t open_end;
    std::string key;                  // the member being read, in an object
    std::vector<Span> element_spans;  // in an array, until it closes
    // In an array, until it closes: the repeated keys of its object elements, by index.
    std::vector<std::pair<std::size_t, std::vector<RecordDocument::Repeat>>> element_repeats;
  };

  std::size_t skip_space(std::size_t at) const {
    while (at < text_.size() && is_space(text_[at])) ++at;
    return at;
  }

  // Where the token that ends at `end` begins: the parser read past the last token it told of,
  // and maybe a ',' or ':' after it.
  std::size_t token_start(std::size_t end) const {
    std::size_t start = skip_space(last_end_);
    if (start < text_.size() && (text_[start] == ',' || text_[start] == ':') && start + 1 < end) {
      start = skip_space(start + 1);
    }
    return start;
  }

  // A replaced value's nodes are gone; a later node at one of their addresses must not inherit
  // what was noted about them.
  void forget(const Json& node) {
    spans_.erase(&node);
    repeats_.erase(&node);
    if (node.is_structured()) {
      for (const Json& child : node) forget(child);
    }
  }

  bool fail(std::string reason, std::size_t offset) {
    failure_ = std::move(reason);
    failure_offset_ = offset;
    return false;
  }

  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& parent = frames_.back();
    if (parent.node->is_array()) {
      parent.node->push_back(std::move(value));
      return &parent.node->back();
    }
    auto& members = parent.node->get_ref<Json::object_t&>();
    return &members.emplace(std::move(parent.key), std::move(value)).first->second;
  }

  void note(const Json* node, Span span) {
    if (!positions_) return;
    if (!frames_.empty() && frames_.back().node->is_array()) {
      frames_.back().element_spans.push_back(span);
    } else {
      spans_[node] = span;
    }
  }

  bool scalar(Json value, bool number) {
    // A number is only known to have ended once the byte after it was read.
    std::size_t end = progress_.consumed;
    if (number && !progress_.reached_end) --end;
    last_end_ = end;
    note(place(std::move(value)), Span{end, end});
    return true;
  }

  bool open(Json container) {
    const std::size_t open_end = progress_.consumed;
    last_end_ = open_end;
    if (frames_.size() + 1 >= kMaxRecordDepth) return fail("recursion limit exceeded", open_end);
    Json* node = place(std::move(container));
    frames_.push_back(Frame{node, open_end, {}, {}, {}});
    return true;
  }

  bool close() {
    const std::size_t end = progress_.consumed;
    last_end_ = end;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.node->is_array()) {
      for (std::size_t i = 0; i < frame.element_spans.size(); ++i) {
        spans_[&(*frame.node)[i]] = frame.element_spans[i];
      }
      for (auto& [i, repeats] : frame.element_repeats)
        repeats_[&(*frame.node)[i]] = std::move(repeats);
    }
    // An element of an array moves while the array grows; its repeats wait for the array too.
    if (!frames_.empty() && frames_.back().node->is_array()) {
      if (const auto it = repeats_.find(frame.node); it != repeats_.end()) {
        frames_.back().element_repeats.emplace_back(frames_.back().node->size() - 1,
                                                    std::move(it->second));
        repeats_.erase(it);
      }
    }
    note(frame.node, Span{frame.open_end, end});
    return true;
  }

  std::string_view text_;
  const Progress& progress_;
  Json& root_;
  std::unordered_map<const Json*, Span>& spans_;
  std::unordered_map<const Json*, std::vector<RecordDocument::Repeat>>& repeats_;
  RepeatedKeys repeated_;
  bool positions_;
  std::vector<Frame> frames_;
  std::size_t last_end_ = 0;  // just past the last token the events told of
  std::string failure_;
  std::size_t failure_offset_ = 0;
};

std::string describe_position(const TextPosition& at) {
  return "at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

TextPosition RecordDocument::position_of(std::size_t offset) const {
  offset = std::min(offset, size_);
  const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = static_cast<std::size_t>(next - line_starts_.begin());
  return TextPosition{line, offset - line_starts_[line - 1]};
}

TextPosition RecordDocument::failure_position(const Json* node, bool content) const {
  auto it = node ? spans_.find(node) : spans_.end();
  if (it == spans_.end()) {
    it = spans_.find(root_.get());
    content = true;
  }
  if (it == spans_.end()) return position_of(size_);
  const Span& span = it->second;
  if (!content && node->is_structured()) return position_of(span.open_end);
  return position_of(span.end + 1);
}

std::string RecordDocument::describe_failure(std::string_view reason, const Json* node,
                                             bool content) const {
  return std::string(reason) + " " + describe_position(failure_position(node, content));
}

std::optional<KeyRepeat> RecordDocument::repeated_key(const Json& object) const {
  auto all = repeated_keys(object);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::vector<KeyRepeat> RecordDocument::repeated_keys(const Json& object) const {
  std::vector<KeyRepeat> out;
  const auto it = repeats_.find(&object);
  if (it == repeats_.end()) return out;
  for (const Repeat& repeat : it->second) {
    const TextPosition at = position_of(repeat.offset);
    out.push_back(
        KeyRepeat{repeat.key, at, "duplicate field `" + repeat.key + "` " + describe_position(at)});
  }
  return out;
}

tl::expected<RecordDocument, std::string> parse_record_text(std::string_view text,
                                                            RepeatedKeys repeated,
                                                            ValuePositions positions) {
  RecordDocument doc;
  doc.size_ = text.size();
  doc.line_starts_.push_back(0);
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    doc.line_starts_.push_back(at + 1);
  const auto fail_at = [&](std::string reason, std::size_t offset) {
    return tl::unexpected(reason + " " + describe_position(doc.position_of(offset)));
  };

  // No JSON value starts with 0xEF; a byte order mark is refused like any other stray byte
  // instead of being skipped silently.
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF)
    return fail_at("expected value", 1);

  doc.root_ = std::make_unique<Json>();
  Progress progress;
  RecordBuilder builder(text, progress, doc, repeated, positions);
  bool ok = false;
  try {
    ok = Json::sax_parse(CountingIterator(text.data(), &progress),
                         CountingIterator(text.data() + text.size(), &progress), &builder);
  } catch (const std::bad_alloc&) {
    return tl::unexpected(std::string("out of memory"));
  }
  if (!ok) return fail_at(builder.failure(), builder.failure_offset());
  return doc;
}

std::optional<std::string> RecordWalker::fail(const std::string& reason, const Json& node,
                                              bool content) {
  if (!error_) error_ = doc_.describe_failure(reason, &node, content);
  return error_;
}

const Json* RecordWalker::object(const Json& node, std::string_view record) {
  if (!map(node, record)) return nullptr;
  if (auto repeat = doc_.repeated_key(node)) {
    if (!error_) error_ = std::move(repeat->failure);
    return nullptr;
  }
  return &node;
}

const Json* RecordWalker::map(const Json& node, std::string_view what) {
  if (!node.is_object()) {
    fail("invalid type: expected " + std::string(what), node, false);
    return nullptr;
  }
  return &node;
}

const Json* RecordWalker::member(const Json& object, const char* key, std::string_view record) {
  auto it = object.find(key);
  if (it == object.end()) {
    fail("missing field `" + std::string(key) + "` in " + std::string(record), object, true);
    return nullptr;
  }
  return &*it;
}

bool RecordWalker::text(const Json& object, const char* key, std::string_view record,
                        std::string& out) {
  const Json* m = member(object, key, record);
  if (!m) return false;
  if (!m->is_string()) {
    fail("invalid type for `" + std::string(key) + "`: expected a string", *m, false);
    return false;
  }
  out = m->get<std::string>();
  return true;
}

bool RecordWalker::count(const Json& object, const char* key, std::string_view record,
                         std::uint64_t& out) {
  const Json* m = member(object, key, record);
  if (!m) return false;
  if (!m->is_number_unsigned()) {
    fail("invalid value for `" + std::string(key) + "`: expected a non-negative integer", *m,
         false);
    return false;
  }
  out = m->get<std::uint64_t>();
  return true;
}

}  // namespace quarnel::util
