#include "app/about/about_commands.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "quarnel/build_config.hpp"
#include "quarnel/build_identity.hpp"

namespace quarnel::app {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> given(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

BuildKind kind_of(const BuildInputs& inputs) {
  if (inputs.debug) return BuildKind{BuildKind::Development{}};
  if (!inputs.tag || inputs.tag->empty()) return BuildKind{BuildKind::Local{}};
  if (is_version_tag(*inputs.tag)) return BuildKind{BuildKind::Tagged{*inputs.tag}};
  std::string raw;
  for (char c : *inputs.tag) {
    if (c >= '!' && c <= '~' && raw.size() < 40) raw.push_back(c);
  }
  return BuildKind{BuildKind::Unrecognised{std::move(raw)}};
}

}  // namespace

bool is_version_tag(std::string_view tag) {
  if (tag.empty() || tag.front() != 'v') return false;
  tag.remove_prefix(1);
  if (const auto rc = tag.find("-rc."); rc != std::string_view::npos) {
    if (!all_digits(tag.substr(rc + 4))) return false;
    tag = tag.substr(0, rc);
  }
  for (int part = 0; part < 3; ++part) {
    const auto dot = tag.find('.');
    if ((part < 2) == (dot == std::string_view::npos)) return false;
    if (!all_digits(tag.substr(0, dot))) return false;
    tag = part < 2 ? tag.substr(dot + 1) : std::string_view{};
  }
  return true;
}

BuildInfo identify_build(const BuildInputs& inputs) {
  std::optional<std::string> commit;
  if (const auto& c = inputs.commit;
      c && c->size() >= 7 && c->size() <= 40 && std::all_of(c->begin(), c->end(), is_hex)) {
    commit = c->substr(0, 7);
  }
  std::optional<std::string> fork;
  if (inputs.repository && !inputs.repository->empty() &&
      *inputs.repository != build::kUpstreamRepository) {
    fork = inputs.repository;
  }
  return BuildInfo{.version = inputs.version,
                   .build = kind_of(inputs),
                   .commit = std::move(commit),
                   .fork = std::move(fork),
                   .os = inputs.os,
                   .arch = inputs.arch};
}

BuildInputs this_build_inputs() {
  return BuildInputs{.version = build::kVersion,
                     .os = "linux",
                     .arch = build::kArch,
                     .tag = given(build::kBuildTag),
                     .commit = given(build::kBuildCommit),
                     .repository = given(build::kBuildFork),
                     .debug = kDebugBuild};
}

BuildInfo app_build_info() { return identify_build(this_build_inputs()); }

std::string app_version() { return build::kVersion; }

Result<std::monostate> open_rorodozu_log_folder(core::App& app) {
  const std::filesystem::path folder = app.data_root().app_logs_dir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  if (auto opened = platform::current_shell()->open_path(folder); !opened) {
    return error::fail(platform::opener_error(folder, opened.error()));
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
