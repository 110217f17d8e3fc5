#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Ids that arrive from outside (the front end, imported files) and become the name of one of our
// folders. Joining an unchecked id to a folder path could reach outside it ("..", "a/../../b",
// an absolute path) or name the folder itself (".", "").
namespace quarnel::util {

// A single path component that stays inside the folder it is joined to: not empty, not "." or
// "..", without '/', '\\', ':' (a drive or stream on Windows) or NUL, and no longer than a file
// name can be (255 bytes), so it never names something no folder can hold.
constexpr bool is_safe_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9 as the whole name, ASCII case ignored; "COM0"
// and a name with an extension pass. Windows cannot make such a file.
constexpr bool is_windows_reserved_name(std::string_view name) {
  if (name.size() != 3 && name.size() != 4) return false;
  char low[4] = {};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    low[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view stem(low, 3);
  if (name.size() == 3) return stem == "con" || stem == "prn" || stem == "aux" || stem == "nul";
  return (stem == "com" || stem == "lpt") && low[3] >= '1' && low[3] <= '9';
}

// Why `name` is not one safe file-name segment, or nothing when it is. The first reason that
// applies, in a fixed order; the texts reach the user inside error messages.
constexpr std::optional<std::string_view> validate_segment(std::string_view name) {
  if (name.empty()) return "empty name";
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    return "contains path separator or colon";
  }
  if (name.find("..") != std::string_view::npos) return "contains '..'";
  if (name.front() == '.') return "starts with '.'";
  if (name.size() > 255) return "longer than 255 bytes";
  if (is_windows_reserved_name(name)) return "Windows reserved name";
  return std::nullopt;
}

// An id already checked by is_safe_folder_name, so that code taking one needs no check of its own.
class SafeName {
 public:
  static std::optional<SafeName> from(std::string_view name) {
    if (!is_safe_folder_name(name)) return std::nullopt;
    return SafeName(std::string(name));
  }

  const std::string& str() const { return name_; }
  bool operator==(const SafeName&) const = default;

 private:
  explicit SafeName(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

}  // namespace quarnel::util
