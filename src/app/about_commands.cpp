/*
 * Answers which build is running from constants fixed at compile time, and opens the launcher's
 * log folder. app_build_info gathers the constants, with build_kind_of choosing the kind from the
 * tag and the debug flag, and option turning blank values into null. The registration functions
 * expose these functions as commands.
 */
#include "app/about_commands.hpp"

#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app {

namespace {

bool is_release_tag(std::string_view tag) {
  if (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
  int parts = 0;
  while (true) {
    std::size_t digits = 0;
    while (digits < tag.size() && std::isdigit(static_cast<unsigned char>(tag[digits]))) ++digits;
    if (digits == 0) return false;
    ++parts;
    tag.remove_prefix(digits);
    if (tag.empty()) return parts == 3;
    if (tag.front() != '.' || parts == 3) return false;
    tag.remove_prefix(1);
  }
}

// Empty text, or text of spaces and tabs alone, means no value; other text is returned untrimmed.
std::optional<std::string> option(std::string_view value) {
  if (value.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  return std::string(value);
}

constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

}  // namespace

// The tag wins over the debug flag: a debug build with tag 0.28.10 is still Tagged. The flag
// matters only when the tag is empty.
BuildKind build_kind_of(std::string_view tag, bool debug_build) {
  if (tag.empty()) {
    if (debug_build) return BuildKind{BuildKind::Development{}};
    return BuildKind{BuildKind::Local{}};
  }
  if (is_release_tag(tag)) return BuildKind{BuildKind::Tagged{std::string(tag)}};
  return BuildKind{BuildKind::Unrecognised{std::string(tag)}};
}

BuildInfo app_build_info() {
  // Designated initialisers must follow the declaration order of BuildInfo, so moving a member
  // there means moving its line here.
  return BuildInfo{.version = build::kVersion,
                   .build = build_kind_of(build::kBuildTag, kDebugBuild),
                   .commit = option(build::kBuildCommit),
                   .os = "linux",
                   .arch = kArch,
                   .fork = option(build::kBuildFork)};
}

std::string app_version() { return build::kVersion; }

Result<std::monostate> open_rorodozu_log_folder(core::App& app) {
  const std::filesystem::path folder = app.data_root().app_logs_dir();
  std::error_code ec;
  // Creates the folder before opening it, since it may not exist yet; an existing folder is no
  // error. The error_code overload reports filesystem errors without throwing.
  std::filesystem::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  if (auto opened = platform::current_shell()->open_path(folder); !opened) {
    // The "opener: " prefix tells a failed launch of the file manager from a failure to create the
    // folder, as both carry the same path.
    return error::fail(error::variants::Io{.path = folder.string(),
                                           .details = fmt::format("opener: {}", opened.error())});
  }
  return std::monostate{};
}

void register_version_commands(ipc::CommandRegistry& registry) {
  registry.add(
      ipc::def_command<&app_version>("app_version", ipc::Mode::Async, " The program's version."));
  registry.add(ipc::def_command<&app_build_info>(
      "app_build_info", ipc::Mode::Async,
      " The running build's identity, for About and bug reports."));
}

void register_launcher_log_folder_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&open_rorodozu_log_folder>(
      "open_rorodozu_log_folder", ipc::Mode::Async, {"app"},
      " Opens the folder of the launcher's own log in the file manager."));
}

}  // namespace quarnel::app
