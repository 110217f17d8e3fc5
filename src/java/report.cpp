#include "java/report.hpp"

#include "java/text.hpp"

namespace quarnel::java {

JavaArch parse_java_arch(std::string_view text) {
  const std::string t = ascii_lower(trim_ascii(text));
  if (t == "x64" || t == "amd64" || t == "x86_64") return {JavaArch::Kind::X64, {}};
  if (t == "aarch64" || t == "arm64") return {JavaArch::Kind::Aarch64, {}};
  if (t == "x86" || t == "i386" || t == "i486" || t == "i586" || t == "i686") {
    return {JavaArch::Kind::X86, {}};
  }
  return {JavaArch::Kind::Other, t};
}

std::string java_arch_text(const JavaArch& arch) {
  switch (arch.kind) {
    case JavaArch::Kind::X64:
      return "x64";
    case JavaArch::Kind::Aarch64:
      return "aarch64";
    case JavaArch::Kind::X86:
      return "x86";
    case JavaArch::Kind::Other:
      break;
  }
  return arch.other;
}

JavaArch host_java_arch() {
#if defined(__x86_64__)
  return {JavaArch::Kind::X64, {}};
#elif defined(__aarch64__)
  return {JavaArch::Kind::Aarch64, {}};
#elif defined(__i386__)
  return {JavaArch::Kind::X86, {}};
#else
  return {JavaArch::Kind::Other, "unknown"};
#endif
}

Judgement judge_java(std::uint32_t found_major, const JavaArch& found_arch,
                     std::optional<std::uint32_t> required, const JavaArch& expected) {
  if (required && found_major < *required) {
    return JavaUnusableReason{JavaUnusableReason::TooOld{found_major, *required}};
  }
  if (!(found_arch == expected)) {
    return JavaUnusableReason{
        JavaUnusableReason::WrongArch{java_arch_text(found_arch), java_arch_text(expected)}};
  }
  if (!required) return JavaVerdict{JavaVerdict::RequirementUnknown{}};
  if (found_major == *required) return JavaVerdict{JavaVerdict::Matches{}};
  return JavaVerdict{JavaVerdict::Newer{found_major, *required}};
}

}  // namespace quarnel::java
