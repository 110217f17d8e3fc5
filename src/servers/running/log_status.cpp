/*
 * Turns a server's files on disk into one badge status. A diagnosis text is picked first, from a
 * fresh crash report or the console log, through one bounded read that copes with plain and gzip
 * files. A diagnoser then looks for a rule in that text, and the rule, the text's SHA-1 and the
 * last exit code together decide the status. Marking a log as handled picks its text by the same
 * path, so the stored signature matches for as long as that text stays the same.
 */
#include "servers/running/log_status.hpp"

#include <zlib.h>

#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "logs/diagnose/server.hpp"
#include "network/digest.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using records::DiagnosisStatus;

namespace {

// 1 MiB. The signature is taken over the bounded text, so for a longer log a change of this value
// changes the hash, and signatures already stored stop matching.
constexpr std::size_t kDiagnosisTail = 1048576;

// Inflates in 64 KiB steps and stops once `cap` bytes are out, so a huge archive is never expanded
// whole. Each return after the stream has started ends it first, as zlib's own state must be
// released by hand.
Result<std::string> gunzip_head(const fs::path& file, std::size_t cap) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return error::fail(error::io_failure(file.string(), "open failed"));
  z_stream z{};
  // 15 is zlib's largest window, and adding 32 makes it detect a gzip or zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    return error::fail(error::io_failure(file.string(), "gzip: cannot start"));
  }
  std::string out;
  std::array<char, 65536> input{};
  std::array<char, 65536> buffer{};
  int rc = Z_OK;
  while (out.size() < cap && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      in.read(input.data(), input.size());
      if (in.bad()) {
        inflateEnd(&z);
        return error::fail(error::io_failure(file.string(), "read failed"));
      }
      // A cut-short archive shows what it holds.
      if (in.gcount() == 0) break;
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(in.gcount());
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that no progress was possible this time, so the loop goes on and
    // fetches more input.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string text = z.msg != nullptr ? z.msg : zError(rc);
      inflateEnd(&z);
      return error::fail(error::io_failure(file.string(), "gzip: " + text));
    }
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
  // The last step can overshoot: with a cap of 100,000, two full steps give 131,072 bytes, which
  // are cut back here.
  if (out.size() > cap) out.resize(cap);
  return out;
}

Result<std::string> tail(const fs::path& file, std::uintmax_t size, std::size_t cap) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return error::fail(error::io_failure(file.string(), "open failed"));
  // The end of a long console is what the user looks for.
  const std::uintmax_t start = size > cap ? size - cap : 0;
  // For a size of 1,500,000 and a cap of 1,048,576 reading starts at 451,424. The first line of
  // the result may therefore be a partial one.
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return error::fail(error::io_failure(file.string(), "read failed"));
  // The file may have shrunk since its size was taken. A short read does not set the bad bit, so
  // the string is cut to what really arrived.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A failed read becomes empty text, which the callers take as nothing to diagnose.
std::string read_or_empty(const fs::path& file) {
  auto text = read_log_bounded(file, kDiagnosisTail);
  return text ? std::move(*text) : std::string();
}

// The newest crash report written no earlier than the console log.
std::optional<fs::path> newest_crash_report(const data_root::ServerPaths& paths) {
  std::error_code ec;
  const auto console_time = fs::last_write_time(paths.logs / "server-latest.log", ec);
  // Without a readable console time there is nothing to compare with, and a report of whatever age
  // qualifies.
  const bool have_console = !ec;
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  fs::directory_iterator it(paths.runtime / "crash-reports", ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->path().extension() != ".txt") continue;
    const auto time = it->last_write_time(entry_ec);
    // A report with the same time as the console still counts, since only a strictly older one is
    // skipped.
    if (entry_ec || (have_console && time < console_time)) continue;
    if (!best || time > best_time) {
      best = it->path();
      best_time = time;
    }
  }
  return best;
}

}  // namespace

std::optional<ServerLogRule> diagnose_server_text(std::string_view text) {
  auto found = logs::diagnose_server_log(text);
  if (!found) return std::nullopt;
  return ServerLogRule{.pattern_id = std::move(found->pattern_id),
                       .has_own_repair = found->repair.has_value(),
                       .names_missing_mods = !logs::extract_missing_mods(text).empty()};
}

// The order of the checks matters: a finished client-only crash gives None even when its signature
// is handled, and a handled signature wins over every repairable rule.
DiagnosisStatus log_diagnosis_status(const std::optional<ServerLogRule>& rule,
                                     std::string_view text,
                                     const std::optional<std::string>& handled_sig,
                                     std::optional<std::int32_t> last_exit) {
  if (!rule) return DiagnosisStatus::None;
  // A client-only mod's crash after a clean or launcher-made stop is already over.
  if (rule->pattern_id == "server-client-only-mod-crash" && last_exit &&
      (*last_exit == 0 || *last_exit == -1)) {
    return DiagnosisStatus::None;
  }
  // The hash covers the whole text, so one more line in the log makes it differ and the badge asks
  // again.
  if (handled_sig && network::hex_digest(network::DigestKind::Sha1, text) == *handled_sig) {
    return DiagnosisStatus::Handled;
  }
  if (rule->has_own_repair) return DiagnosisStatus::Actionable;
  // Rules that count as repairable although the diagnosis itself carries no repair for them.
  static constexpr std::array<std::string_view, 8> kRepairable = {
      "server-eula-not-accepted", "server-port-in-use",  "server-client-only-mod-crash",
      "server-out-of-memory",     "server-heap-too-big", "server-corrupt-jar",
      "server-mixin-crash",       "server-mod-conflict"};
  for (const auto id : kRepairable) {
    if (rule->pattern_id == id) return DiagnosisStatus::Actionable;
  }
  // These two are actionable only when the text names a mod to get; otherwise the badge can merely
  // advise.
  if (rule->pattern_id == "server-missing-dep" || rule->pattern_id == "server-fabric-api-missing") {
    return rule->names_missing_mods ? DiagnosisStatus::Actionable : DiagnosisStatus::Advisory;
  }
  return DiagnosisStatus::Advisory;
}

std::string server_diagnosis_text(const data_root::ServerPaths& paths,
                                  const ServerLogDiagnoser& diagnose) {
  if (const auto crash = newest_crash_report(paths)) {
    std::string report = read_or_empty(*crash);
    // A report in which no rule is found must not hide the console, so the console is read
    // instead.
    if (!report.empty() && diagnose(report)) return report;
  }
  return read_or_empty(paths.logs / "server-latest.log");
}

DiagnosisStatus server_diagnosis_status(const data_root::ServerPaths& paths,
                                        const std::optional<std::string>& handled_sig,
                                        std::optional<std::int32_t> last_exit,
                                        const ServerLogDiagnoser& diagnose) {
  const std::string text = server_diagnosis_text(paths, diagnose);
  if (text.empty()) return DiagnosisStatus::None;
  return log_diagnosis_status(diagnose(text), text, handled_sig, last_exit);
}

void mark_log_handled(const data_root::ServerPaths& paths, const ServerLogDiagnoser& diagnose) {
  const std::string text = server_diagnosis_text(paths, diagnose);
  // Text without a rule has no fault to mark, and the signature already in the record stays.
  if (text.empty() || !diagnose(text)) return;
  const std::string sig = network::hex_digest(network::DigestKind::Sha1, text);
  // A fix never fails because its log cannot be marked.
  (void)records::update_server_record_at(paths.server_json,
                                         [&](records::ServerFile& r) -> Result<void> {
                                           r.handled_log_sig = sig;
                                           return {};
                                         });
}

Result<std::string> read_log_bounded(const fs::path& file, std::size_t cap) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // Every failure to get the size gives empty text, not just a missing file.
  if (ec) return std::string();
  auto bytes = util::ascii_lower(file.extension().string()) == ".gz" ? gunzip_head(file, cap)
                                                                       : tail(file, size, cap);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // The cut at `cap` can fall inside a multi-byte character, so the bytes may not be valid UTF-8
  // even when the log is.
  return util::lossy_utf8(*bytes);
}

}  // namespace quarnel::servers
