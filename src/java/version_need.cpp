/*
 * Reads the Java requirement of a version record, from text or from a file. The file reader loads
 * the bytes, passes them to the text reader and wraps its message in an Io error with the path. A
 * missing file gives an empty optional, whereas a record without the field gives a default need.
 */
#include "java/version_need.hpp"

#include <cerrno>

#include "instances/instance_file.hpp"
#include "ipc/codec.hpp"
#include "util/record_reader.hpp"

namespace quarnel::java {

tl::expected<JavaNeed, std::string> java_need_from_version_text(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  const util::Json& root = doc->root();
  if (!root.is_object())
    return tl::unexpected(doc->describe_failure("expected a version record", &root, false));
  JavaNeed need;
  auto it = root.find("javaVersion");
  // An explicit null counts as absent, so the untouched defaults are returned. Once an object is
  // present both fields are required, and no default stands in for one of them.
  if (it == root.end() || it->is_null()) return need;
  if (!it->is_object())
    return tl::unexpected(doc->describe_failure("invalid type for `javaVersion`", &*it, false));
  auto component = it->find("component");
  if (component == it->end() || !component->is_string()) {
    return tl::unexpected(doc->describe_failure("missing or invalid `component`", &*it, true));
  }
  std::uint32_t major = 0;
  auto major_node = it->find("majorVersion");
  if (major_node == it->end()) {
    return tl::unexpected(doc->describe_failure("missing field `majorVersion`", &*it, true));
  }
  if (auto err = ipc::Codec<std::uint32_t>::read(*major_node, major)) {
    return tl::unexpected(doc->describe_failure(*err, &*major_node, false));
  }
  need.component = component->get<std::string>();
  need.major = major;
  return need;
}

Result<std::optional<JavaNeed>> read_java_need(const std::filesystem::path& file) {
  std::string text;
  if (const std::error_code ec = instances::read_file_bytes(file, text)) {
    // Other read errors, such as denied access, must not pass for a missing file.
    if (ec == std::errc::no_such_file_or_directory) return std::optional<JavaNeed>{};
    return error::fail(error::io_error(file.string(), ec));
  }
  auto need = java_need_from_version_text(text);
  if (!need) {
    return error::fail(
        error::variants::Io{.path = file.string(), .details = "parse: " + need.error()});
  }
  return std::optional<JavaNeed>(std::move(*need));
}

}  // namespace quarnel::java
