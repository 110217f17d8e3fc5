#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The game's options.txt as a list of lines, so one value can change while every other byte
// stays as the game wrote it (apart from line endings, which follow the file's majority rule:
// any CRLF makes every line CRLF).
namespace quarnel::instances {

struct OptionsLine {
  // A key line holds a colon: the text before the first colon is the key, the rest the value.
  // A raw line keeps its whole text in `value` and has no key.
  std::optional<std::string> key;
  std::string value;
  friend bool operator==(const OptionsLine&, const OptionsLine&) = default;
};

struct OptionsLines {
  std::vector<OptionsLine> lines;
  bool crlf = false;
  bool trailing_newline = false;

  static OptionsLines parse(std::string_view text);
  std::string render() const;
  // Every key line whose key is `name` gets `value`; without one, a new line goes at the end.
  void set_value(std::string_view name, std::string_view value);
  friend bool operator==(const OptionsLines&, const OptionsLines&) = default;
};

// A key without the UTF-8 byte-order mark it may start with (the first line of some files).
std::string_view options_key_name(std::string_view key);

}  // namespace quarnel::instances
