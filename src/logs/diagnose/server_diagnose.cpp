/*
 * Works out why a server stopped or will not start, from its logs, its files and the live system.
 * diagnose_server resolves the paths, reads the console log and the newest crash report, and
 * matches one of the two texts against the log rules. With no match it turns to server_precheck,
 * which looks at the leftover process, port, EULA and disk, and then to the last exit code. A
 * match gets a repair tag, and the switch on that tag gathers what the fix needs or withdraws the
 * tag. Disk, RAM and running state come through ServerProbes, while ports are tested by really
 * binding them.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "logs/diagnose/cited.hpp"
#include "logs/diagnose/server.hpp"
#include "mods/local/probes.hpp"
#include "mods/repair/plan_builder.hpp"
#include "network/digest.hpp"
#include "process/pid_file.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::logs {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLowDiskMb = 500;

// statx can succeed on a file system that keeps no creation time, so the returned mask has to be
// checked as well as the return code.
std::optional<std::int64_t> birth_ns(const fs::path& file) {
  struct statx stx {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
    return std::nullopt;
  // Nanoseconds since the epoch, the same unit as mtime_ns, because the two are compared directly
  // when crash reports are filtered.
  return static_cast<std::int64_t>(stx.stx_btime.tv_sec) * 1'000'000'000 + stx.stx_btime.tv_nsec;
}

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Asks the parent when the folder does not exist, as statvfs fails on a missing path. f_bavail
// counts what an unprivileged process may use, in units of f_frsize: 262144 blocks of 4096 bytes
// give 1024 MiB.
std::optional<std::uint64_t> statvfs_free_mb(const fs::path& folder) {
  std::error_code ec;
  const fs::path at = fs::is_directory(folder, ec) ? folder : folder.parent_path();
  struct statvfs vfs {};
  if (at.empty() || ::statvfs(at.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1'048'576;
}

std::optional<std::uint64_t> sysinfo_ram_mb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram is counted in units of mem_unit bytes, not in bytes, so the product is needed before
  // the division.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit / 1'048'576;
}

bool binds(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As the server's JVM binds: a port in TIME_WAIT is free to it.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // On Linux two sockets with SO_REUSEADDR can both bind a port while neither listens, so a bind
  // alone does not prove the port free; listen has to succeed too.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

// A pid file can outlive its process, so a record counts only when is_leftover_server accepts it.
std::optional<std::uint32_t> orphan_java_pid(const fs::path& pid_file) {
  const auto record = process::read_pid_file(pid_file);
  if (!record || !process::is_leftover_server(*record)) return std::nullopt;
  return record->pid;
}

Diagnosis reduced(const char* id, const char* title) { return Diagnosis{id, title, "", "", "", std::nullopt}; }

// The first check that holds wins. The leftover process comes before the port because it may be
// what holds the port, and then stopping it is the fix, not moving to another port.
std::optional<ServerDiagnosis> server_precheck(const data_root::ServerPaths& paths, std::string_view id,
                                               const ServerProbes& probes) {
  // A running server holds its own port, so the port check below would report the server against
  // itself.
  if (probes.is_running(id)) return std::nullopt;
  const auto pid = orphan_java_pid(paths.pid_file);
  const auto port = servers::records::read_server_port(paths.runtime);
  auto record = servers::records::read_server_file(paths.server_json);
  // A missing or unreadable record counts as accepted, so a server without one is not told to
  // accept the EULA.
  const bool eula = !record || record->eula_accepted;
  ServerDiagnosis out;
  out.status = DiagnosisStatus::Actionable;
  if (pid) {
    out.diagnosis = reduced("server-orphan-running", "A leftover copy of this server is still running");
    out.server_repair = ServerRepairTag::StopOrphanAndRetry;
    out.orphan_pid = pid;
  } else if (port_is_busy(port.value_or(0))) {
    out.diagnosis = reduced("server-port-in-use", "The server port is already in use");
    out.server_repair = ServerRepairTag::ChangePort;
    // Dereferencing is fine here: an absent port was passed to port_is_busy as 0, which is not
    // busy, so this branch implies a value.
    out.port_in_use = *port;
    // The search starts one above the busy port, except at 65535, where adding one would wrap to 0
    // in 16 bits.
    out.suggested_port = next_free_port(*port == 65535 ? 65535 : static_cast<std::uint16_t>(*port + 1), *port);
  } else if (!eula) {
    out.diagnosis = reduced("server-eula-not-accepted", "The Minecraft EULA is not accepted");
    out.server_repair = ServerRepairTag::AcceptEula;
  } else if (const auto free = probes.free_disk_mb(paths.runtime); free && *free < kLowDiskMb) {
    // A failed disk query gives no value and is skipped. Low space has no repair tag, so the
    // status drops to Advisory.
    out.diagnosis = reduced("server-disk-low", "Low disk space");
    out.status = DiagnosisStatus::Advisory;
  } else {
    return std::nullopt;
  }
  return out;
}

// Exit codes 0 (clean stop) and -1 (kill) need no explanation, and neither does a missing one;
// other codes are passed on for display.
std::optional<ServerDiagnosis> crash_unknown_diagnosis(std::optional<std::int32_t> exit) {
  if (!exit || *exit == 0 || *exit == -1) return std::nullopt;
  ServerDiagnosis out;
  out.status = DiagnosisStatus::Advisory;
  out.diagnosis = reduced("server-crash-unknown", "The server stopped unexpectedly");
  out.exit_code = exit;
  return out;
}

JarSide side_of(mods::local::JarEnvironment env) {
  using E = mods::local::JarEnvironment;
  switch (env) {
    case E::Client: return JarSide::Client;
    case E::Server: return JarSide::Server;
    case E::Both: return JarSide::Either;
    case E::Undeclared: return JarSide::Unknown;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when an enumerator is added.
  return JarSide::Unknown;
}

// Fills in just the probes left empty, so a test can replace one and keep the real others.
ServerProbes with_defaults(ServerProbes p) {
  if (!p.free_disk_mb) p.free_disk_mb = statvfs_free_mb;
  if (!p.total_ram_mb) p.total_ram_mb = sysinfo_ram_mb;
  if (!p.is_running) p.is_running = [](std::string_view id) { return servers_runtime::servers().is_running(id); };
  return p;
}

}  // namespace

// Port 0 asks the kernel for any free port, so binding it would say nothing about a fixed one.
bool port_is_busy(std::uint16_t port) { return port != 0 && !binds(port); }

// Tries at most 64 ports. The counter is 32 bits wide so that it can pass 65535 without wrapping:
// from 65530 it tries six ports and stops at 65536.
std::optional<std::uint16_t> next_free_port(std::uint16_t start, std::uint16_t current) {
  const std::uint32_t s = start == 0 ? 1 : start;
  for (std::uint32_t candidate = s; candidate < s + 64; ++candidate) {
    if (candidate > 65535) break;
    if (candidate == current) continue;
    if (binds(static_cast<std::uint16_t>(candidate))) return static_cast<std::uint16_t>(candidate);
  }
  return std::nullopt;
}

ServerLogTexts read_server_log_for_diagnosis(const data_root::ServerPaths& paths) {
  ServerLogTexts out;
  const fs::path latest = paths.logs / "server-latest.log";
  if (auto text = read_log_bounded(latest, kDiagnoseReadBound)) out.latest = std::move(*text);
  const auto born = birth_ns(latest);
  std::error_code ec;
  fs::directory_iterator it(paths.runtime / "crash-reports", ec);
  if (ec) return out;
  std::optional<fs::path> pick;
  std::int64_t pick_ns = 0;
  // The error_code form of increment keeps a failing folder read from throwing; the best report
  // found so far is still used.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = util::lossy_utf8(it->path().filename().native());
    if (name.size() < 6 || !name.starts_with("crash-") || !name.ends_with(".txt")) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0) continue;
    const std::int64_t written = mtime_ns(st);
    if (born && written < *born) continue;  // from a run before the current log
    if (!pick || written > pick_ns) {
      pick = it->path();
      pick_ns = written;
    }
  }
  if (pick) {
    if (auto text = read_log_bounded(*pick, kDiagnoseReadBound)) out.crash_report = std::move(*text);
  }
  return out;
}

// Returns a view into texts, so the caller must keep texts alive while using it.
std::string_view pick_diagnosed_log(const ServerLogTexts& texts) {
  if (texts.crash_report && diagnose_server_log(*texts.crash_report)) return *texts.crash_report;
  return texts.latest;
}

Result<ServerDiagnosis> diagnose_server(const data_root::DataRoot& root, std::string_view id,
                                        const ServerProbes& given) {
  auto found = servers::records::server_paths_for(root, id);
  if (!found) return error::fail(std::move(found.error()));
  const ServerProbes probes = with_defaults(given);
  const data_root::ServerPaths paths = std::move(*found);
  const ServerLogTexts texts = read_server_log_for_diagnosis(paths);
  const auto last_exit = servers::records::read_last_exit(paths.runtime);
  // With nothing to read, the state checks and the exit code decide alone, and no result from here
  // carries a signature.
  if (texts.latest.empty() && !texts.crash_report) {
    if (auto found = server_precheck(paths, id, probes)) return *found;
    if (auto found = crash_unknown_diagnosis(last_exit)) return *found;
    return ServerDiagnosis{};
  }
  const std::string_view text = pick_diagnosed_log(texts);
  // Hashes exactly the text that is judged, so the handled mark stops applying as soon as the log
  // changes or another text is picked.
  const std::string signature = network::hex_digest(network::DigestKind::Sha1, text);
  auto diagnosis = diagnose_server_text(text, last_exit);

  std::vector<std::pair<std::string, JarSide>> jars;
  for (auto& [file, env] : mods::local::list_jar_sides(paths.mods)) jars.emplace_back(std::move(file), side_of(env));
  const auto tokens = dist_crash_tokens(text);
  ServerDiagnosis out;
  if (diagnosis && diagnosis->pattern_id == "server-client-only-mod-crash")
    out.client_mods = classify_client_only_mods(jars, tokens);
  auto record = servers::records::read_server_file(paths.server_json);
  const std::optional<std::string> handled = record ? record->handled_log_sig : std::nullopt;

  if (!diagnosis) {
    // The log explains nothing, so the live state may. These early results leave out the
    // signature, unlike the clean result below.
    if (auto found = server_precheck(paths, id, probes)) return *found;
    if (auto found = crash_unknown_diagnosis(last_exit)) return *found;
    out.client_mods.clear();
    out.log_signature = signature;
    out.forge_skip_count = parse_forge_skip_count(text);
    return out;
  }
  // Handled outranks the rest: the tag step further down raises Advisory to Actionable but leaves
  // Handled alone.
  out.status = handled && *handled == signature ? DiagnosisStatus::Handled
               : diagnosis->repair                ? DiagnosisStatus::Actionable
                                                  : DiagnosisStatus::Advisory;
  std::optional<ServerRepairTag> tag = server_repair_tag_for(diagnosis->pattern_id);
  // A lambda, so RAM is queried only for the two heap tags.
  const auto heap = [&] { return mods::repair::repair_heap_target(probes.total_ram_mb()); };
  if (tag) {
    switch (*tag) {
      case ServerRepairTag::AcceptEula:
      case ServerRepairTag::RemoveClientMods:
        break;
      case ServerRepairTag::StopOrphanAndRetry:
        out.orphan_pid = orphan_java_pid(paths.pid_file);
        // Without a live leftover there is nothing to stop, so the fix is not offered, though the
        // diagnosis stays.
        if (!out.orphan_pid) tag.reset();
        break;
      case ServerRepairTag::ChangePort: {
        // 25565 is Minecraft's default port, used when the properties file gives none.
        const std::uint16_t port = servers::records::read_server_port(paths.runtime).value_or(25565);
        out.port_in_use = port;
        out.suggested_port = next_free_port(port == 65535 ? 65535 : static_cast<std::uint16_t>(port + 1), port);
        break;
      }
      case ServerRepairTag::RaiseHeap: {
        const std::uint32_t suggestion = heap();
        // The tag stays even when the configured heap already reaches the suggestion; only the
        // number is left out.
        if (!record || record->max_heap_mb < suggestion) out.suggested_heap_mb = suggestion;
        break;
      }
      case ServerRepairTag::LowerHeap:
        out.suggested_heap_mb = heap();
        break;
      case ServerRepairTag::RedownloadServerJar:
        out.corrupt_jar = extract_corrupt_jar(text);
        break;
      case ServerRepairTag::DisableMods:
        out.conflict_mods = extract_conflict_mods(text);
        if (out.client_mods.empty()) out.client_mods = classify_client_only_mods(jars, tokens);
        break;
      case ServerRepairTag::InstallMissingDep:
        out.conflict_mods = extract_missing_mods(text);
        // An install fix needs at least one mod id from the text.
        if (out.conflict_mods.empty()) tag.reset();
        break;
    }
  }
  if (tag) {
    out.server_repair = tag;
    if (out.status == DiagnosisStatus::Advisory) out.status = DiagnosisStatus::Actionable;
  }
  out.forge_skip_count = parse_forge_skip_count(text);
  out.log_signature = signature;
  // Moved last, because the pattern id and repair were read from it above.
  out.diagnosis = std::move(diagnosis);
  return out;
}

}  // namespace quarnel::logs
