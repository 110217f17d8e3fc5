/*
 * Reads, writes and updates the app.json record. Reading turns a missing file into defaults and
 * other failures into errors; writing makes the parent folder first. Neither takes the lock, so a
 * caller that reads, changes and writes must hold app_file_lock throughout, as update_app_file
 * does.
 */
#include "instances/settings/app_file.hpp"

#include "instances/instance_file.hpp"
#include "ipc/record.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

AppFile default_app_file() {
  AppFile record;
  record.general = default_general_settings();
  return record;
}

std::mutex& app_file_lock() {
  static std::mutex lock;
  return lock;
}

Result<AppFile> read_app_json(const fs::path& file) {
  const std::string label = file.string();
  std::string text;
  if (const auto ec = read_file_bytes(file, text)) {
    if (ec == std::errc::no_such_file_or_directory) return default_app_file();
    return error::fail(error::io_error(label, ec));
  }
  // A read that is not text fails as the read, not as a parse.
  if (!valid_utf8(text)) {
    return error::fail(
        error::variants::Io{.path = label, .details = "stream did not contain valid UTF-8"});
  }
  auto record = ipc::read_record<AppFile>(text, label);
  if (!record) return record;
  // Callers get the settings as resolved leaves them, which need not match the text of the file.
  record->general = resolved(std::move(record->general));
  return record;
}

Result<void> write_app_file(const fs::path& file, const AppFile& record) {
  const std::string label = file.string();
  const fs::path parent = file.parent_path();
  // A bare file name such as "app.json" has an empty parent and is refused here.
  if (parent.empty()) {
    return error::fail(error::variants::Io{.path = label, .details = "no parent dir"});
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return error::fail(error::io_error(parent.string(), ec));
  return ipc::write_record(file, record, label);
}

Result<AppFile> update_app_file(const fs::path& file, const AppFileChange& change) {
  // The mutex is not recursive: change runs under it and must not take it again. When change
  // returns false, nothing is written and the record in memory is returned.
  std::lock_guard lock(app_file_lock());
  auto record = read_app_json(file);
  if (!record) return record;
  if (!change(*record)) return record;
  if (auto written = write_app_file(file, *record); !written) {
    return error::fail(std::move(written.error()));
  }
  return record;
}

network::ConsentSettings consent_settings(fs::path file) {
  // The file is read anew on each call, so a switch changed on disk counts from the next call on.
  return [file = std::move(file)]() -> Result<network::ConsentSwitches> {
    auto record = read_app_json(file);
    if (!record) return error::fail(std::move(record.error()));
    return network::ConsentSwitches{.allow_server_ping = record->general.allow_server_ping,
                                    .allow_ai_translation = record->general.allow_ai_translation};
  };
}

}  // namespace quarnel::instances
