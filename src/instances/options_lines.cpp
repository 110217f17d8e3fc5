/*
 * Splits options text into lines and joins them again, so that a single value can be replaced in
 * between. Parsing notes the line ending and whether the text ended in a newline, and rendering
 * depends on both notes.
 */
#include "instances/options_lines.hpp"

namespace quarnel::instances {

// The result is a view into the caller's text and lives only as long as that does.
std::string_view options_key_name(std::string_view key) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (key.starts_with(kBom)) key.remove_prefix(kBom.size());
  return key;
}

OptionsLines OptionsLines::parse(std::string_view text) {
  OptionsLines out;
  // Empty text gives no lines, while a lone newline gives one empty line; each renders back to
  // itself.
  if (text.empty()) return out;
  out.trailing_newline = text.back() == '\n';
  // Without this, the final newline would produce an extra empty line.
  if (out.trailing_newline) text.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // Only a CR before an LF is a line ending; a last line without one keeps its CR.
    if ((end != std::string_view::npos || out.trailing_newline) && line.ends_with('\r')) {
      line.remove_suffix(1);
      out.crlf = true;
    }
    OptionsLine entry;
    // Only the first colon splits: `a:b:c` has the key `a` and the value `b:c`.
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      entry.key = std::string(line.substr(0, colon));
      entry.value = std::string(line.substr(colon + 1));
    } else {
      entry.value = std::string(line);
    }
    out.lines.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string OptionsLines::render() const {
  const std::string_view separator = crlf ? "\r\n" : "\n";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    if (lines[i].key) {
      out += *lines[i].key;
      out += ':';
    }
    out += lines[i].value;
  }
  if (trailing_newline && !lines.empty()) out += separator;
  return out;
}

void OptionsLines::set_value(std::string_view name, std::string_view value) {
  bool found = false;
  for (auto& line : lines)
    if (line.key && options_key_name(*line.key) == name) {
      // Only the value is replaced, so a byte-order mark in the key survives.
      line.value = std::string(value);
      found = true;
    }
  if (!found) lines.push_back({std::string(name), std::string(value)});
}

}  // namespace quarnel::instances
