/*
 * Writes, parses and removes the small JSON record of the game a launch started.
 * write_running_marker stamps the process id and start time with this run's session id, renders
 * them and replaces the file whole. parse_marker takes such text back and checks each field,
 * answering a short reason when one does not fit.
 */
#include "settings_sync/marker.hpp"

#include "settings_sync/file_ops.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/uuid.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;

const std::string& launcher_session_id() {
  // A local static is initialised once even when several threads arrive together, so the id stays
  // the same for the whole run.
  static const std::string session = util::random_uuid_v4();
  return session;
}

fs::path running_marker_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / "settings-sync" / "running.json";
}

std::string render_marker(const Marker& marker) {
  util::OrderedJson out = util::OrderedJson::object();
  out["pid"] = marker.pid;
  out["started_unix_ms"] = marker.started_unix_ms;
  out["session"] = marker.session;
  return util::dump_compact(out);
}

tl::expected<Marker, std::string> parse_marker(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return tl::unexpected(doc.error());
  const auto& root = doc->root();
  if (!root.is_object()) return tl::unexpected(std::string("the marker is not an object"));
  const auto pid = root.find("pid");
  const auto started = root.find("started_unix_ms");
  const auto session = root.find("session");
  // The end check has to come first, as the iterator may not be read otherwise. The range is
  // tested in 64 bits: 4294967295 passes, 4294967296 is refused, so the later cast to 32 bits
  // loses nothing. Negative and fractional numbers fail the unsigned test.
  if (pid == root.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > 0xFFFFFFFFull)
    return tl::unexpected(std::string("no process id"));
  if (started == root.end() || !started->is_number_unsigned())
    return tl::unexpected(std::string("no start time"));
  if (session == root.end() || !session->is_string()) return tl::unexpected(std::string("no session"));
  return Marker{static_cast<std::uint32_t>(pid->get<std::uint64_t>()), started->get<std::uint64_t>(),
                session->get<std::string>()};
}

Result<void> write_running_marker(const fs::path& instance_dir, std::uint32_t pid, std::uint64_t started_unix_ms) {
  return write_file_atomic(SyncFile::Records, std::nullopt, running_marker_path(instance_dir),
                           render_marker({pid, started_unix_ms, launcher_session_id()}));
}

Result<void> running_marker_remove(const fs::path& instance_dir) {
  // Removing a marker that is already gone succeeds, so repeating the call does no harm.
  return remove_file_if_exists(SyncFile::Records, std::nullopt, running_marker_path(instance_dir));
}

}  // namespace quarnel::settings_sync
