#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "java/report.hpp"

// The probe: runs a chosen Java once, reads what it says it is, and judges it.
namespace quarnel::java {

// What a Java's property listing yields.
struct ProbeFacts {
  std::string version;
  std::optional<std::string> vendor;
  JavaArch arch;
  std::uint32_t major = 1;
};

inline constexpr std::chrono::milliseconds kProbeLimit{15000};

using ProbeOutcome = std::variant<JavaReport, JavaUnusableReason>;

// Starts `java -XshowSettings:properties -version` and judges it against `required` and this
// launcher's architecture. Every failure is a reason; nothing is thrown or cached. The limit is
// a parameter so that tests need not wait for it.
ProbeOutcome probe_java(const std::filesystem::path& java, std::optional<std::uint32_t> required,
                        std::chrono::milliseconds limit = kProbeLimit);

// The facts, or a failure text such as "no os.arch in its answer".
std::variant<ProbeFacts, std::string> parse_java_properties(std::string_view text);

// 1.8.0_402 gives 8, 17.0.9 gives 17, 21-ea gives 21; 0.9, "ea" and "1." give none.
std::optional<std::uint32_t> java_major_from_version(std::string_view version);

}  // namespace quarnel::java
