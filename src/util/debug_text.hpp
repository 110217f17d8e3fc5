#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Debugging text of values: names as declared, texts quoted and escaped, records as
// `Name { field: value, .. }`. Only for logs and test failures, never for the wire.
namespace quarnel::util {

void debug_write(std::string& out, std::string_view text);  // quoted and escaped
inline void debug_write(std::string& out, const std::string& text) {
  debug_write(out, std::string_view(text));
}
inline void debug_write(std::string& out, const char* text) { debug_write(out, std::string_view(text)); }
void debug_write(std::string& out, bool value);
void debug_write(std::string& out, std::uint16_t value);
void debug_write(std::string& out, std::uint32_t value);
void debug_write(std::string& out, std::uint64_t value);
void debug_write(std::string& out, double value);  // keeps ".0" on whole values

template <class T>
void debug_write(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_write(out, *value);
  out += ')';
}

template <class A, class B>
void debug_write(std::string& out, const std::pair<A, B>& value) {
  out += '(';
  debug_write(out, value.first);
  out += ", ";
  debug_write(out, value.second);
  out += ')';
}

template <class T>
void debug_write(std::string& out, const std::vector<T>& values) {
  out += '[';
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ", ";
    first = false;
    debug_write(out, v);
  }
  out += ']';
}

// `Name { a: .., b: .. }`, or the bare name when there are no fields.
class DebugRecord {
 public:
  DebugRecord(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  template <class T>
  DebugRecord& field(std::string_view name, const T& value) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    debug_write(out_, value);
    return *this;
  }
  ~DebugRecord() {
    if (!first_) out_ += " }";
  }
  DebugRecord(const DebugRecord&) = delete;
  DebugRecord& operator=(const DebugRecord&) = delete;

 private:
  std::string& out_;
  bool first_ = true;
};

// A double as people read it: whole values without a fractional part.
std::string display_number(double value);

}  // namespace quarnel::util
