/*
 * Measures how long games run and adds the time to totals kept in a JSON file per instance.
 * playtime_session_begin notes the folder and the wall-clock start in a map under a mutex;
 * playtime_session_end takes that entry out, works out whole seconds and has write_playtime add
 * them to what read_playtime finds. Both also report to process::play_sessions(). An end without
 * an open session returns nothing, so when two exit paths end the same session only the first one
 * records it.
 */
#include "launch/playtime.hpp"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "process/play_sessions.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::launch {

namespace fs = std::filesystem;

namespace {

std::mutex sessions_mutex;
// Maps an instance id to its folder and its start in Unix milliseconds. The transparent
// std::less<> lets find take a string_view without building a string.
std::map<std::string, std::pair<fs::path, std::int64_t>, std::less<>> sessions;

}  // namespace

std::int64_t now_unix_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock set before 1970 reads as 0 instead of a negative time.
  return ms < 0 ? 0 : ms;
}

fs::path playtime_path(const fs::path& instance_dir) {
  return instance_dir / ".quarnel" / "playtime.json";
}

Result<PlaytimeStats> read_playtime(const fs::path& instance_dir) {
  const fs::path file = playtime_path(instance_dir);
  std::string bytes;
  if (auto ec = util::read_file_bytes(file, bytes)) {
    // Only a missing file means zero totals. Any other read error is passed on, which also keeps
    // write_playtime from replacing totals it could not read.
    if (ec == std::errc::no_such_file_or_directory) return PlaytimeStats{};
    return error::fail(error::io_failure(file, ec.message()));
  }
  auto doc = util::parse_record_text(bytes);
  if (!doc) return error::fail(error::io_failure(file, "parse: " + doc.error()));
  const util::Json& json = doc->root();
  if (!json.is_object()) return error::fail(error::io_failure(file, "parse: expected an object"));
  PlaytimeStats stats;
  const auto number = [&](const char* key, double& out) -> bool {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number()) return false;
    out = it->get<double>();
    return true;
  };
  auto count = json.find("session_count");
  // All three fields are required. The count must be an unsigned integer of at most 4294967295, so
  // -1, 2.5 and "3" each fail the whole file; the test for end() comes before count is
  // dereferenced.
  if (!number("total_seconds", stats.total_seconds) ||
      !number("last_session_seconds", stats.last_session_seconds) || count == json.end() ||
      !count->is_number_unsigned() || count->get<std::uint64_t>() > UINT32_MAX)
    return error::fail(error::io_failure(file, "parse: missing or invalid field"));
  stats.session_count = count->get<std::uint32_t>();
  // This field is optional: when it is absent or null the value stays empty and the rest still
  // loads.
  if (auto last = json.find("last_session_unix_ms"); last != json.end() && last->is_number())
    stats.last_session_unix_ms = last->get<double>();
  return stats;
}

Result<void> write_playtime(const fs::path& instance_dir, std::uint64_t seconds) {
  auto stats = read_playtime(instance_dir);
  // A file that does not parse stops the write here and stays on disk as it was.
  if (!stats) return error::fail(std::move(stats.error()));
  stats->total_seconds += static_cast<double>(seconds);
  stats->session_count += 1;
  stats->last_session_seconds = static_cast<double>(seconds);
  stats->last_session_unix_ms = static_cast<double>(now_unix_ms());
  util::OrderedJson out = util::OrderedJson::object();
  out["total_seconds"] = stats->total_seconds;
  out["session_count"] = stats->session_count;
  out["last_session_seconds"] = stats->last_session_seconds;
  out["last_session_unix_ms"] = *stats->last_session_unix_ms;
  auto text = util::record_text(out);
  if (!text) return error::fail(error::io_failure(playtime_path(instance_dir), text.error()));
  const fs::path file = playtime_path(instance_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_failure(file.parent_path(), ec.message()));
  if (auto err = util::replace_file(file, *text))
    return error::fail(error::io_failure(file, err.message()));
  return {};
}

void playtime_session_begin(std::string_view instance_id, const fs::path& instance_dir) {
  const std::int64_t now = now_unix_ms();
  {
    std::lock_guard lock(sessions_mutex);
    // A second begin for the same id replaces the open session's folder and start.
    sessions.insert_or_assign(std::string(instance_id), std::pair{instance_dir, now});
  }
  process::play_sessions().start(instance_id, static_cast<double>(now));
}

std::optional<EndedSession> playtime_session_end(std::string_view instance_id) {
  std::pair<fs::path, std::int64_t> session;
  {
    // The entry is moved out and erased under the lock, so two threads ending the same session
    // cannot both get it. The file work follows after the lock is released.
    std::lock_guard lock(sessions_mutex);
    auto it = sessions.find(instance_id);
    if (it == sessions.end()) return std::nullopt;
    session = std::move(it->second);
    sessions.erase(it);
  }
  process::play_sessions().end(instance_id);
  const std::int64_t elapsed = now_unix_ms() - session.second;
  // Fractions of a second are dropped: 61999 ms counts as 61. If the clock was set back the
  // difference is negative and counts as 0 instead of wrapping to a huge unsigned value; the
  // session itself is still counted.
  const std::uint64_t seconds = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) / 1000 : 0;
  // A failed write is only logged, and the session is returned all the same, so the caller can
  // still journal the run.
  if (auto r = write_playtime(session.first, seconds); !r)
    diag::write(fmt::format("playtime: failed to record session at {}: {}", session.first.string(),
                            error::error_display(r.error())));
  return EndedSession{std::move(session.first), seconds};
}

namespace {

Result<PlaytimeStats> get_playtime(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return read_playtime(*dir);
}

}  // namespace

void register_playtime_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&get_playtime>(
      "get_playtime", ipc::Mode::Sync, {"app", "instance_id"},
      " Read accumulated playtime stats for `instance_id`. Returns zeros when no sessions have\n"
      " been recorded yet."));
}

}  // namespace quarnel::launch
