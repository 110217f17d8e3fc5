/*
 * Works out what a restart or a close would interrupt by joining two views: the in-process
 * registries and claims, and the pid files found in the servers folder. Each pid file is read,
 * parsed and checked against the running process, which yields one state per server folder. The
 * restart verdict then picks the single strongest reason, while the close losses report every kind
 * side by side. All inputs come through BlockerSources, so the same logic runs on live registries
 * or on substitutes.
 */
#include "data_root/blockers/blockers.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <string_view>
#include <system_error>

#include "data_root/log.hpp"
#include "data_root/blockers/prefill_check.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "process/process_image.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/utf8.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// A fixed set that ignores the locale and takes negative char values, which std::isspace does not
// allow.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Unsigned decimal with an optional leading '+'; nothing else, no overflow.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  // One sign at most: in "++5" the second '+' reaches the digit loop and is refused, as is the
  // space in "+ 5".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot overflow. 4294967295 passes and 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// NotFound and Failed stay apart because the caller treats a missing file as no server but an
// unreadable one as unknown.
enum class ReadOutcome { Text, NotFound, Failed, TooLong };

// A pid file is a few bytes; anything longer holds no pid.
constexpr std::size_t kPidFileCap = 4096;

ReadOutcome read_pid_file(const fs::path& file, std::string& out) {
  // Non-blocking and regular files only: a FIFO planted as server.pid must not hang the check.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOTDIR means a parent in the path is not a folder, so there is no pid file there either.
  if (fd < 0)
    return (errno == ENOENT || errno == ENOTDIR) ? ReadOutcome::NotFound : ReadOutcome::Failed;
  struct stat st {};
  // The check is made on the open descriptor, so it describes the very file that is read next,
  // even if the path changes meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadOutcome::Failed;
  }
  // The extra byte tells a file of exactly 4096 bytes, which is accepted, from a longer one,
  // without reading the rest.
  char buf[kPidFileCap + 1];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    // A signal can interrupt the read before any data arrives; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kPidFileCap) return ReadOutcome::TooLong;
  out.assign(buf, got);
  return ReadOutcome::Text;
}

}  // namespace

bool system_process_alive(std::uint32_t pid) {
  // pid_t is signed: a larger number would turn into a process group or "every process".
  if (pid < 2 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 delivers nothing and only checks that the pid exists. An exited child that has not
  // been waited for still counts as existing.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM means the process exists but belongs to someone this user may not signal.
  return errno == EPERM;
}

ImageMatch system_image_is_java(std::uint32_t pid) {
  switch (process::pid_is_java(pid)) {
    case process::ImageCheck::Matches:
      return ImageMatch::Matches;
    case process::ImageCheck::NotMatching:
      return ImageMatch::NoMatchOrGone;
    case process::ImageCheck::Inaccessible:
      return ImageMatch::CannotTell;
  }
  // Reached only for a value outside the enumeration; it takes the undecided answer.
  return ImageMatch::CannotTell;
}

PidProbes system_pid_probes() { return {&system_process_alive, &system_image_is_java}; }

PidFileState classify_server_pid_file(const fs::path& server_dir, const PidProbes& probes) {
  std::string text;
  switch (read_pid_file(server_dir / "runtime" / "server.pid", text)) {
    case ReadOutcome::NotFound:
    case ReadOutcome::TooLong:
      return PidFileState::Absent;
    case ReadOutcome::Failed:
      return PidFileState::Unknown;
    case ReadOutcome::Text:
      break;
  }
  // Bytes that are not text leave the question open, so they give Unknown, whereas readable text
  // without a number gives Absent.
  if (!util::valid_utf8(text)) return PidFileState::Unknown;
  const auto pid = parse_pid(text);
  if (!pid) return PidFileState::Absent;
  // The image is examined only for a pid that is alive. If the process exits between the two
  // probes, the second one reports it as gone and the result is still Stale.
  if (!probes.alive(*pid)) return PidFileState::Stale;
  switch (probes.image_is_java(*pid)) {
    case ImageMatch::Matches:
      return PidFileState::Live;
    case ImageMatch::NoMatchOrGone:
      return PidFileState::Stale;
    case ImageMatch::CannotTell:
      return PidFileState::Unknown;
  }
  return PidFileState::Unknown;
}

std::optional<std::vector<ServerDirState>> list_server_dirs(const fs::path& servers_dir,
                                                            const PidProbes& probes,
                                                            const LogFn& log) {
  std::vector<ServerDirState> out;
  std::error_code ec;
  fs::directory_iterator it(servers_dir, ec);
  // Must come before the loop: any other error left in ec counts as a failed listing further down.
  if (ec == std::errc::no_such_file_or_directory) return out;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    std::string name = entry.has_filename() ? entry.filename().string() : entry.string();
    std::error_code stat_ec;
    // Looks at the entry itself without following links, so a link to a server folder is not taken
    // for a second server.
    const fs::file_status own = fs::symlink_status(entry, stat_ec);
    if (stat_ec) {
      // An entry that cannot be examined is kept as Unknown, because dropping it could hide a
      // running server.
      out.push_back({std::move(name), PidFileState::Unknown});
      continue;
    }
    if (own.type() != fs::file_type::directory) continue;
    out.push_back({std::move(name), classify_server_pid_file(entry, probes)});
  }
  // Also catches an error in mid-listing. The entries gathered so far are then discarded, since a
  // partial list would pass for a complete one.
  if (ec) {
    log(fmt::format("[blockers] cannot enumerate {}: {}", servers_dir.string(), ec.message()));
    return std::nullopt;
  }
  return out;
}

namespace {

bool busy(const BlockerSources& s) {
  return s.instance_claims_active() || s.server_claims_active() || s.any_upload_active() ||
         s.prefill_run_active();
}

}  // namespace

RestartBlock current_restart_block(const fs::path& servers_dir, const BlockerSources& s) {
  // The folder is scanned even when a running game already settles the verdict, so a listing
  // failure is logged in that case too.
  const auto scan = list_server_dirs(servers_dir, s.probes, s.log);
  const bool games_live = s.any_game_running() || s.any_game_starting();
  const bool servers_live = !s.running_servers().empty() || s.any_server_starting();
  const bool is_busy = busy(s);

  // Precedence is Running, Busy, Unknown, None. Registries alone can prove Running, so this comes
  // before the scan result is needed.
  if (games_live || servers_live) return RestartBlock::Running;
  if (!scan) return is_busy ? RestartBlock::Busy : RestartBlock::Unknown;
  const auto has = [&](PidFileState state) {
    return std::any_of(scan->begin(), scan->end(),
                       [&](const ServerDirState& d) { return d.state == state; });
  };
  // A live leftover server outranks a claim, although it is known only from disk.
  if (has(PidFileState::Live)) return RestartBlock::Running;
  if (is_busy) return RestartBlock::Busy;
  if (has(PidFileState::Unknown)) return RestartBlock::Unknown;
  return RestartBlock::None;
}

// Unlike the restart verdict, no loss hides another: a running game and an unreadable pid file are
// both reported.
CloseLosses current_close_losses(const fs::path& servers_dir, const BlockerSources& s) {
  const auto scan = list_server_dirs(servers_dir, s.probes, s.log);
  // A set of ids merges the three sources: running "survival", starting "creative" and a live
  // folder "survival" count as 2.
  std::set<std::string> live;
  for (auto& [id, pid] : s.running_servers()) live.insert(id);
  for (auto& id : s.starting_servers()) live.insert(id);

  CloseLosses losses;
  losses.games = s.any_game_running() || s.any_game_starting();
  losses.operation = busy(s);
  if (!scan) {
    losses.unchecked = true;
  } else {
    for (const auto& dir : *scan) {
      // A registered server's id is its folder name, so it counts once.
      if (dir.state == PidFileState::Live) live.insert(dir.name);
      if (dir.state == PidFileState::Unknown) losses.unchecked = true;
    }
  }
  // Clamped before narrowing, so a huge count cannot wrap to a small one.
  losses.servers = static_cast<std::uint32_t>(std::min<std::size_t>(live.size(), UINT32_MAX));
  return losses;
}

// Each function asks its registry when called, not when this object is built, so one set of
// sources keeps giving current answers.
BlockerSources live_blocker_sources() {
  BlockerSources s;
  s.any_game_running = [] { return process::games().any_running(); };
  s.any_game_starting = [] { return process::games().any_starting(); };
  s.running_servers = [] { return servers_runtime::servers().running_servers(); };
  s.starting_servers = [] { return servers_runtime::servers().starting_servers(); };
  s.any_server_starting = [] { return servers_runtime::servers().any_server_starting(); };
  s.instance_claims_active = [] { return process::instance_claims_active(); };
  s.server_claims_active = [] { return servers_runtime::server_claims().any_active(); };
  s.any_upload_active = [] { return servers_runtime::uploads().any_active(); };
  s.prefill_run_active = [] { return prefill_run_active(); };
  s.probes = system_pid_probes();
  s.log = [](const std::string& line) { log_line(line); };
  return s;
}

RestartBlock current_restart_block(const DataRoot& root) {
  return current_restart_block(root.servers_dir(), live_blocker_sources());
}

CloseLosses current_close_losses(const DataRoot& root) {
  return current_close_losses(root.servers_dir(), live_blocker_sources());
}

}  // namespace quarnel::data_root
