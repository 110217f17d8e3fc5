#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "update/install_phase.hpp"

// The in-app install on Linux: the release check again, the three downloads into the updates
// folder, one read of the artefact, both checks on those bytes, the same bytes unpacked into a
// new versions/ folder, `current` switched with a start check and rollback, the new copy started.
namespace quarnel::update {

// What the install takes from its surroundings; tests replace each part.
struct InstallSeams {
  std::filesystem::path exe;     // the running program
  std::string host;              // the release host; empty: not configured
  std::string running;           // the running version
  std::string installer_suffix;  // "-linux-<arch>.tar.gz"
  std::string root_json;         // the Sigstore trusted root
  std::function<std::int64_t()> now;
  // Starts `program` with `args`, detached (its own session, stdio on /dev/null), not waited for.
  std::function<Result<void>(const std::filesystem::path& program,
                             const std::vector<std::string>& args)>
      start;
  std::function<void()> exit;    // ends the launcher with exit code 0 through its exit handling
  std::vector<std::string> own_args;  // this run's arguments, handed to the new copy
};

// The build's own surroundings: /proc/self/exe, the build's host and version, the trusted root,
// the system clock, a setsid start and the exit request main installed.
InstallSeams live_install_seams();

// Set by main: how this run ends itself (the window's exit, or SIGTERM to the headless loop) and
// the arguments it was started with, which the new copy gets too.
void set_exit_request(std::function<void()> exit, std::vector<std::string> own_args);

// Null when up to date; otherwise never returns success before the exit was requested.
Result<std::monostate> run_update_install(core::App& app, const InstallSeams& seams);
Result<std::monostate> update_install(core::App& app);

// The artefact through one descriptor that refuses a link, whole, into memory.
Result<std::string> read_artefact(const std::filesystem::path& file);

// The detached start InstallSeams::start uses: posix_spawn with its own session.
Result<void> start_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// `--after-update <pid>`: waits up to 60 s for that process to end.
void wait_for_previous_copy(long pid);

// `--install [--prefix DIR]` from an unpacked archive: the folder holding bin/quarnel becomes
// versions/<this version> of the prefix (default ~/.local/lib/quarnel). Prints what failed.
int install_from_unpacked(const std::optional<std::filesystem::path>& prefix);

}  // namespace quarnel::update
