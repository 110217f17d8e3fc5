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
// "..", and without '/', '\\', ':' (a drive or stream on Windows) or NUL.
constexpr bool is_safe_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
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
