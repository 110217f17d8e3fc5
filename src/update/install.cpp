/*
 * Replaces the running copy with a newer release, and also installs a copy from an unpacked
 * archive. The update is one straight run: check, download, verify, unpack beside the live
 * version, switch `current`, test the new copy, start it and ask this process to exit. Until the
 * switch, a failure leaves `current` as it was; after it, a failed start check or launch points
 * `current` back to the previous version if there was one. One atomic flag admits a single install
 * at a time, and a mutex guards the exit function and arguments, which have to be set before the
 * live seams are built for them to reach the new copy.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "data_root/blockers/blockers.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "ipc/events.hpp"
#include "network/download.hpp"
#include "network/response.hpp"
#include "process/child.hpp"
#include "quarnel/build_config.hpp"
#include "update/check.hpp"
#include "update/prefix.hpp"
#include "update/verify.hpp"
#include "util/uuid.hpp"

// Handed to posix_spawn so that the new copy inherits this process's environment.
extern char** environ;

namespace quarnel::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstallLabel = "update";

// True while one install runs in this process; set by compare-exchange in run_update_install and
// reset by ClearFlag.
std::atomic<bool> install_in_progress{false};

// Guards both exit_slot and own_args_slot. All three are function-local statics, so they are built
// on first use whatever the order of static initialisation.
std::mutex& exit_mutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& exit_slot() {
  static std::function<void()> exit = [] { std::raise(SIGTERM); };
  return exit;
}
std::vector<std::string>& own_args_slot() {
  static std::vector<std::string> args;
  return args;
}

// Resets the flag on every return path. Create it only after the flag was won: in a refused second
// call it would release the flag that the first install still holds.
struct ClearFlag {
  ~ClearFlag() { install_in_progress.store(false); }
};

Error install_failed(std::string details) {
  return error::variants::UpdateInstallFailed{.details = std::move(details)};
}

// A phase event that cannot be delivered is only logged; the install goes on.
void emit_update_install_phase(core::App& app, UpdatePhase phase) {
  if (auto sent = ipc::emit(app.events(), UpdateInstallPhase{.phase = phase}); !sent) {
    diag::write(fmt::format("[update] phase event not delivered: {}", sent.error()));
  }
}

// Called at the start and again just before the switch, because a blocker can appear while the
// downloads run.
Result<void> guards(const core::App& app) {
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable) return usable;
  const auto block = data_root::current_restart_block(app.data_root());
  if (block != data_root::RestartBlock::None) {
    return error::fail(error::variants::UpdateBlocked{.block = block});
  }
  return {};
}

// The new copy's --version must name the release.
bool reports_version(const fs::path& program, std::string_view latest) {
  auto ran = process::run_with_timeout(program, {"--version"}, std::chrono::seconds(10));
  // An outcome other than ChildOutput counts as a failed check, so a copy that cannot give its
  // version is rolled back.
  const auto* out = std::get_if<process::ChildOutput>(&ran);
  if (!out) return false;
  std::string_view line = out->text;
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  // For release 0.29.0 the first line must be exactly "0.29.0" or "quarnel 0.29.0", after trailing
  // spaces and carriage returns are cut.
  return line == latest || line == fmt::format("quarnel {}", latest);
}

}  // namespace

// The artefact through one descriptor that refuses a link, whole, into memory.
Result<std::string> read_artefact(const fs::path& file) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return error::fail(error::io_error(file.string(), std::error_code(errno, std::generic_category())));
  }
  std::string bytes;
  struct stat st {};
  // The size is only a hint that saves reallocations; the loop below reads to the end of the file
  // whatever fstat said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return error::fail(error::io_error(file.string(), std::error_code(e, std::generic_category())));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void set_exit_request(std::function<void()> exit, std::vector<std::string> own_args) {
  std::lock_guard lock(exit_mutex());
  exit_slot() = std::move(exit);
  own_args_slot() = std::move(own_args);
}

// Success means only that the process was spawned; its pid is not returned and its exit is not
// awaited.
Result<void> start_detached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken once argv_text is complete; adding strings later could move them and
  // leave argv dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // A session of its own detaches the new copy from this process's terminal and process group, so
  // it can outlive this run.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno, hence strerror(r).
  if (r != 0) {
    return error::fail(install_failed(
        fmt::format("spawn installer {}: {}", program.string(), std::strerror(r))));
  }
  return {};
}

// Returns nothing, so the caller cannot tell an ended process from one that outlasted the 60
// seconds.
void wait_for_previous_copy(long pid) {
  // For kill, zero and negative values address process groups, not one process.
  if (pid <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    // Signal 0 sends nothing and only probes. ESRCH alone means the process is gone; EPERM, for
    // instance, means it exists but may not be signalled.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

InstallSeams live_install_seams() {
  std::error_code ec;
  // With the error code passed in, an unreadable link gives an empty exe path instead of an
  // exception.
  InstallSeams seams{
      .exe = fs::read_symlink("/proc/self/exe", ec),
      .host = release_host(),
      .running = build::kVersion,
      .installer_suffix = installer_suffix("linux", build::kArch),
      .root_json = trusted_root_text(),
      .now = [] { return static_cast<std::int64_t>(std::time(nullptr)); },
      .start = start_detached,
      .exit =
          [] {
            // The slot is read when the exit is requested, not when the seams are built. The
            // function is copied under the lock and called after its release, so it may itself
            // call set_exit_request without a deadlock.
            std::function<void()> exit;
            {
              std::lock_guard lock(exit_mutex());
              exit = exit_slot();
            }
            exit();
          },
      .own_args = {}};
  std::lock_guard lock(exit_mutex());
  seams.own_args = own_args_slot();
  return seams;
}

Result<std::monostate> run_update_install(core::App& app, const InstallSeams& seams) {
  // An unusable root is reported before the flag is touched, so this error comes even while
  // another install runs.
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable) {
    return error::fail(std::move(usable.error()));
  }
  bool idle = false;
  if (!install_in_progress.compare_exchange_strong(idle, true)) {
    return error::fail(error::variants::UpdateBlocked{.block = data_root::RestartBlock::Busy});
  }
  ClearFlag clear;
  if (auto ok = guards(app); !ok) return error::fail(std::move(ok.error()));

  // Only a copy living in a prefix can switch itself; anything else installs by hand.
  const auto prefix = prefix_of_executable(seams.exe);
  // Decided from the path alone, before the first network request.
  if (!prefix) return error::fail(install_failed("in-app install is not supported for this installation"));

  auto info = check_for_update(seams.running, seams.host, seams.installer_suffix);
  if (!info) return error::fail(std::move(info.error()));
  // Up to date: success with no phase event, no folder made and no exit request.
  if (!info->available) return std::monostate{};
  if (!info->installer) return error::fail(install_failed("in-app install is not supported on this platform"));
  if (!info->cosign_bundle) return error::fail(install_failed("release has no cosign bundle for in-app install"));
  if (!info->sha256sums) return error::fail(install_failed("release has no SHA256SUMS for in-app install"));

  // The updates folder is ours alone: emptied, made again owner-only.
  const fs::path dir = app.data_root().updates_dir();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  fs::create_directories(dir.parent_path(), ec);
  // The last folder is made by mkdir with mode 0700, so it is owner-only from the moment it exists
  // and is not narrowed afterwards.
  if (ec || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) {
    return error::fail(error::io_error(dir.string(), ec ? ec : std::error_code(errno, std::generic_category())));
  }
  const fs::path artefact = dir / info->installer->name;
  const fs::path bundle = dir / info->cosign_bundle->name;

  emit_update_install_phase(app, UpdatePhase::Downloading);
  const auto progress = network::progress_events(app.events());
  if (auto got = network::download_to_file(info->installer->url, artefact, {}, kInstallLabel, progress); !got) {
    return error::fail(std::move(got.error()));
  }
  if (auto got = network::download_to_file(info->cosign_bundle->url, bundle, {}, kInstallLabel, progress); !got) {
    return error::fail(std::move(got.error()));
  }
  // The sums go straight into memory, unlike the two files above.
  auto sums = network::fetch_text(info->sha256sums->url, kInstallLabel);
  if (!sums) return error::fail(std::move(sums.error()));

  emit_update_install_phase(app, UpdatePhase::Verifying);
  auto bytes = read_artefact(artefact);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // One hash serves both checks.
  const std::string digest = sha256_hex(*bytes);
  if (auto ok = verify_sha256_entry(digest, info->installer->name, *sums); !ok) {
    return error::fail(std::move(ok.error()));
  }
  // Takes the release version as well, so a genuine signature made for a different release is
  // refused.
  if (auto ok = verify_cosign_bundle_digest(digest, bundle, info->latest, seams.root_json,
                                            seams.now());
      !ok) {
    return error::fail(std::move(ok.error()));
  }

  // The verified bytes themselves are unpacked; nothing is read back from disk before the switch.
  const fs::path versions = prefix->root / "versions";
  // Unpacked inside versions/ so that the later rename stays within one folder and a half-written
  // tree never carries a version's name. The random part keeps attempts apart.
  const fs::path incoming = versions / (".incoming-" + util::random_uuid_v4());
  if (auto ok = unpack_release_archive(*bytes, incoming); !ok) return error::fail(std::move(ok.error()));
  // Frees the archive's memory, which is not needed after unpacking.
  bytes->clear();
  bytes->shrink_to_fit();
  const fs::path target = versions / info->latest;
  const auto previous = current_version(prefix->root);
  // The running copy can be older than `current`: if 0.28.0 still runs while `current` already
  // names 0.29.0, going on would delete the very folder that `current` points to.
  if (previous == info->latest) {
    fs::remove_all(incoming, ec);
    return error::fail(install_failed("the release is already the current version"));
  }
  // Clears what an earlier failed attempt left under this version, since a rename cannot replace a
  // folder that has contents.
  fs::remove_all(target, ec);
  fs::rename(incoming, target, ec);
  if (ec) {
    // A separate code, so that the clean-up does not overwrite the rename error reported below.
    std::error_code ignored;
    fs::remove_all(incoming, ignored);
    return error::fail(error::io_error(target.string(), ec));
  }

  // A refusal here leaves the new version unpacked but not current; the next attempt replaces it.
  if (auto ok = guards(app); !ok) return error::fail(std::move(ok.error()));
  emit_update_install_phase(app, UpdatePhase::Launching);
  if (auto ok = switch_current(prefix->root, info->latest); !ok) return error::fail(std::move(ok.error()));
  // Goes through `current`, so the start check tests the switched link along with the program.
  const fs::path program = prefix->root / "current" / "bin" / "quarnel";
  if (!reports_version(program, info->latest)) {
    if (previous) (void)switch_current(prefix->root, *previous);
    return error::fail(install_failed(
        fmt::format("the new version did not start: {} --version does not print {}",
                    program.string(), info->latest)));
  }
  // The previous version is passed along to be kept, as the rollback below may still need it.
  if (previous) remove_older_versions(prefix->root, info->latest, *previous);

  // The pid lets the new copy wait for this one to end. A run with --headless and pid 4242 starts
  // it with: --after-update 4242 --headless.
  std::vector<std::string> args{"--after-update", std::to_string(::getpid())};
  args.insert(args.end(), seams.own_args.begin(), seams.own_args.end());
  if (auto ok = seams.start(program, args); !ok) {
    if (previous) (void)switch_current(prefix->root, *previous);
    return error::fail(std::move(ok.error()));
  }
  // Asked for only once the new copy has been spawned, so a failed start leaves this one running.
  seams.exit();
  return std::monostate{};
}

// Returns a process exit status: 0 when installed, 1 after printing the reason to stderr.
int install_from_unpacked(const std::optional<fs::path>& prefix) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const char* home = std::getenv("HOME");
  if (ec || !home || !*home) {
    std::fprintf(stderr, "quarnel: --install needs HOME and /proc/self/exe\n");
    return 1;
  }
  // Only an unpacked release is copied: its folder holds bin/quarnel.
  if (exe.parent_path().filename() != "bin") {
    std::fprintf(stderr, "quarnel: --install runs from an unpacked release (its bin/quarnel)\n");
    return 1;
  }
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset.
  const fs::path data =
      data_home && *data_home ? fs::path(data_home) : fs::path(home) / ".local" / "share";
  // A relative --prefix is resolved against the working directory here, so the install gets an
  // absolute root.
  const fs::path root = prefix ? fs::absolute(*prefix) : fs::path(home) / ".local" / "lib" / "quarnel";
  // Two steps up from the program: /tmp/q/bin/quarnel gives /tmp/q, the folder to copy.
  auto installed = install_into_prefix(exe.parent_path().parent_path(), root, build::kVersion,
                                       home, data);
  if (!installed) {
    std::fprintf(stderr, "quarnel: install failed: %s\n", installed.error().message().c_str());
    return 1;
  }
  std::printf("quarnel %s installed in %s\n", build::kVersion, root.c_str());
  return 0;
}

Result<std::monostate> update_install(core::App& app) {
  return run_update_install(app, live_install_seams());
}

}  // namespace quarnel::update
