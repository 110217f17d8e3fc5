#include "java/paths.hpp"

#include <system_error>

#include "java/text.hpp"

namespace quarnel::java {

namespace fs = std::filesystem;

namespace {

JavaUnusableReason not_java() { return JavaUnusableReason{JavaUnusableReason::NotJava{}}; }

// U+0000..U+001F, U+007F and the C1 range U+0080..U+009F (encoded C2 80..C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

NormalizedJava normalize_java_path(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || trimmed.size() > kMaxJavaPathBytes) return not_java();
  if (has_control_character(trimmed)) return not_java();
  if (trimmed.front() != '/') return not_java();
  const fs::path path(trimmed);
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && iequals_ascii(std::string_view(name).substr(dot + 1), "jdk")) {
    return path / "Contents" / "Home" / "bin" / "java";
  }
  if (iequals_ascii(name, "java")) return path;
  return not_java();
}

std::optional<fs::path> java_exe_in_home(const fs::path& home) {
  std::error_code ec;
  if (!fs::is_directory(home / "lib", ec)) return std::nullopt;
  const fs::path java = home / "bin" / "java";
  if (is_file(java)) return java;
  return std::nullopt;
}

std::array<fs::path, 3> home_layouts(const fs::path& entry) {
  return {entry, entry / "Contents" / "Home",
          entry / "libexec" / "openjdk.jdk" / "Contents" / "Home"};
}

}  // namespace quarnel::java
