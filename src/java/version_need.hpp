#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "error/error.hpp"

// The Java a game version needs, from its version JSON's `javaVersion`.
namespace quarnel::java {

struct JavaNeed {
  std::string component = "jre-legacy";
  std::uint32_t major = 8;
  friend bool operator==(const JavaNeed&, const JavaNeed&) = default;
};

// `javaVersion` of a version record's text; a record without it needs Java 8 and
// "jre-legacy". A failure is the reader's message.
tl::expected<JavaNeed, std::string> java_need_from_version_text(std::string_view text);

// The need of the version JSON at `file`: none when the file does not exist; Io with the file's
// path and the system's words, or "parse: ..." for a file that does not read.
Result<std::optional<JavaNeed>> read_java_need(const std::filesystem::path& file);

}  // namespace quarnel::java
