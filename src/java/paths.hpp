#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "model/java_verdict.hpp"

// Java executable paths: what a typed path becomes before it is probed, stored or run.
namespace quarnel::java {

// The executable to store and run, or the refusal `not_java`.
using NormalizedJava = std::variant<std::filesystem::path, JavaUnusableReason>;

inline constexpr std::size_t kMaxJavaPathBytes = 1024;

// Trimmed, 1 to 1024 bytes, no control character, absolute. A `.jdk` bundle folder becomes its
// Contents/Home/bin/java; otherwise the last component must be `java`. A folder, even a Java
// home, is refused: the user names the executable. No file is looked at.
NormalizedJava normalize_java_path(std::string_view text);

// The `bin/java` of a Java home folder (one with `lib` and `bin/java`), or nothing.
std::optional<std::filesystem::path> java_exe_in_home(const std::filesystem::path& home);

// Where a Java home can sit inside a folder entry: the entry itself, a macOS-style bundle, a
// Homebrew-style keg. Tried in this order.
std::array<std::filesystem::path, 3> home_layouts(const std::filesystem::path& entry);

}  // namespace quarnel::java
