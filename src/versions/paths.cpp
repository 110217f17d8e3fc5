/*
 * Judges names as text and touches no disk. sanitize_relative splits and filters a nested name,
 * child_inside takes a single component through the shared folder-name check, and a root is joined
 * only to what passed. Both joining helpers answer a refusal with outside_error.
 */
#include "versions/paths.hpp"

#include "util/safe_id.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

std::optional<fs::path> sanitize_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path out;
  bool first = true;
  std::size_t start = 0;
  // The `<=` gives a trailing separator one last empty part: for "a/" start reaches 2, equal to
  // the size, where substr is still valid and the empty part is skipped.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return std::nullopt;
    if (part == ".") {
      // Only an opening "." is refused, so "a/./b" becomes a/b while "./b" gives none.
      if (first) return std::nullopt;
    } else if (!part.empty()) {
      out /= std::string(part);
    }
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Error outside_error(std::string_view name, std::string_view label) {
  return error::variants::Io{
      .path = std::string(name),
      .details = fmt::format("refused: the name would lead outside {}", label)};
}

Result<fs::path> path_inside(const fs::path& root, std::string_view name, std::string_view label) {
  auto rel = sanitize_relative(name);
  if (!rel) return error::fail(outside_error(name, label));
  return root / *rel;
}

Result<fs::path> child_inside(const fs::path& root, std::string_view name, std::string_view label) {
  if (!util::is_safe_folder_name(name)) return error::fail(outside_error(name, label));
  return root / std::string(name);
}

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    // Compared by character range, so the locale plays no part; either letter case passes.
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace quarnel::versions
