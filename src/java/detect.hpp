#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// Finding the Java installations already on this computer. Nothing is started: each home's
// `release` file says what it is.
namespace quarnel::java {

// Through which place a Java was found.
enum class DetectSource { JavaHome, Path, Registry, KnownDir, UserDir };
inline constexpr util::EnumName<DetectSource> detect_source_names[] = {
    {DetectSource::JavaHome, "java_home", "JavaHome"},
    {DetectSource::Path, "path", "Path"},
    {DetectSource::Registry, "registry", "Registry"},
    {DetectSource::KnownDir, "known_dir", "KnownDir"},
    {DetectSource::UserDir, "user_dir", "UserDir"},
};
constexpr std::span<const util::EnumName<DetectSource>> enum_names(DetectSource) {
  return detect_source_names;
}
constexpr ipc::TypeMeta type_meta(DetectSource) {
  return {"quarnel_lib::java::detect", "DetectSource", " How a Java installation was found."};
}
QUARNEL_TOKEN_ENUM_JSON(DetectSource)

struct DetectedJava {
  std::string path;
  std::string home;
  std::optional<std::uint32_t> major;
  std::optional<std::string> version;
  std::optional<std::string> vendor;
  std::optional<std::string> arch;
  DetectSource source = DetectSource::JavaHome;

  friend bool operator==(const DetectedJava&, const DetectedJava&) = default;

  using D = DetectedJava;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::java::detect", "DetectedJava",
                                         " A Java installation found on this computer."};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &D::path).doc(" The executable that would be stored if picked."),
      ipc::field("home", &D::home), ipc::field("major", &D::major),
      ipc::field("version", &D::version), ipc::field("vendor", &D::vendor),
      ipc::field("arch", &D::arch), ipc::field("source", &D::source));
};

// The environment detection reads, gathered first so that tests can give their own.
struct DetectEnvironment {
  std::optional<std::string> java_home;  // JAVA_HOME
  std::optional<std::string> path;       // PATH
  std::optional<std::string> home;       // HOME: ~/.jdks, ~/.sdkman/candidates/java
  std::vector<std::filesystem::path> system_dirs = {"/usr/lib/jvm", "/opt"};
};
DetectEnvironment current_detect_environment();

struct JavaSearchPlan {
  std::vector<std::pair<std::filesystem::path, DetectSource>> homes;
  std::vector<std::filesystem::path> path_dirs;
  std::vector<std::pair<std::filesystem::path, DetectSource>> scan_dirs;
};
JavaSearchPlan java_search_plan(const DetectEnvironment& env);

struct ReleaseInfo {
  std::optional<std::string> version, vendor, arch;
};
ReleaseInfo parse_release_file(std::string_view text);

// Every Java found, in the order of the plan, each home once under the place it was first
// found through; homes at or under `exclude` (the managed runtimes) are left out. Never fails.
std::vector<DetectedJava> detect_javas(const std::filesystem::path& exclude,
                                       const DetectEnvironment& env);

}  // namespace quarnel::java
