#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

// Names from downloaded documents (library paths, asset names and hashes, index and version ids)
// become paths under our shared folders. These are the one set of rules deciding which of them
// stay inside their folder; separators, drive letters and dot components are text rules here,
// the same on every platform, not left to the path library.
namespace quarnel::versions {

// The plain name components of a relative '/'- or '\'-separated name: repeated separators and
// inner "." vanish. None for a rooted name, a drive or device prefix (any ':'), a NUL, a leading
// "." component, any ".." component, or no name at all.
std::optional<std::filesystem::path> sanitize_relative(std::string_view name);

// `root` joined with the sanitised name, or Io { the name, "refused: ... outside <label>" }.
Result<std::filesystem::path> path_inside(const std::filesystem::path& root, std::string_view name,
                                          std::string_view label);

// One folder or file name: not empty, not "." or "..", no separator, ':' or NUL.
Result<std::filesystem::path> child_inside(const std::filesystem::path& root, std::string_view name,
                                           std::string_view label);

// Exactly 40 hexadecimal digits.
bool is_sha1_hex(std::string_view text);

// The error both helpers give.
Error outside_error(std::string_view name, std::string_view label);

}  // namespace quarnel::versions
