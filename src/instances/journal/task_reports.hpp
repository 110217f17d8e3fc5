#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "ipc/codec.hpp"
#include "util/safe_id.hpp"

// Task reports: the per-file rows of one multi-file task (a mod install batch, a migration's
// installs, a modpack import or update), one file per task under `.quarnel/reports`, so that a
// journal row can reopen them later.
namespace quarnel::instances {

// Written into every report; a reader keeps whatever version it finds.
inline constexpr std::uint32_t kReportFileVersion = 1;
// Rotation keeps at most this many reports, within this many bytes; the newest always stays.
inline constexpr std::size_t kMaxReports = 50;
inline constexpr std::uint64_t kMaxReportBytes = 8'388'608;

struct TaskReport {
  // Missing on reading: a file from before versioning. Version 0 is never written.
  std::uint32_t version = kReportFileVersion;
  std::string task_id;
  double at_unix_ms =
      0;  // whole milliseconds; a double because the bindings have no 64-bit integer
  std::vector<TaskDetail> details;

  friend bool operator==(const TaskReport&, const TaskReport&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::reports", "TaskReport",
      " The persisted per-file record of one multi-file task (a mod install batch, a migration's\n"
      " installs, a modpack import or update), read back whole by the History view."};
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &TaskReport::version)
          .defaulted()
          .doc(" Format version of the file; 1 for every report written so far."),
      ipc::field("task_id", &TaskReport::task_id)
          .doc(" The task's id, the same text that names the file."),
      ipc::field("at_unix_ms", &TaskReport::at_unix_ms)
          .doc(
              " When the report was created, in whole milliseconds since 1970-01-01 00:00:00 UTC."),
      ipc::field("details", &TaskReport::details)
          .doc(" One row per file of the task, in the order the task handled its files."));
};

// The reply of the mod install commands: the rows ride the answer because those commands have
// no progress channel, and a large event would reach the front end after the answer.
struct InstallSummary {
  std::string primary_name;
  std::vector<std::string> installed_dependencies;
  std::vector<TaskDetail> details;

  friend bool operator==(const InstallSummary&, const InstallSummary&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::reports", "InstallSummary",
      " What a mod install did, for a per-mod notice: the mod asked for, the dependencies that\n"
      " came with it, and one row per installed jar."};
  static constexpr auto kFields = std::tuple(
      ipc::field("primary_name", &InstallSummary::primary_name)
          .doc(" Display name of the mod the user asked for."),
      ipc::field("installed_dependencies", &InstallSummary::installed_dependencies)
          .doc(" Display names of the newly installed dependencies, the primary excluded."),
      ipc::field("details", &InstallSummary::details)
          .doc(" One row per installed jar, the primary and its dependencies, in install order."));
};

// `<instance_dir>/.quarnel/reports`
std::filesystem::path reports_dir(const std::filesystem::path& instance_dir);
// `<instance_dir>/.quarnel/reports/<task id>.json`
std::filesystem::path report_path(const std::filesystem::path& instance_dir,
                                  const util::SafeName& task_id);

// A random version-4 UUID in lower-case hyphenated form, from the system's secure generator.
std::string new_task_id();

// The rows under a new task id, stamped now; nothing is written.
TaskReport new_report(std::vector<TaskDetail> rows);

// Mints a task id and persists the rows under it, in the background when called from the
// asynchronous runtime (see run_detached). Returns the id at once; never fails. The report may
// not be on disk yet when this returns, or ever, if writing it fails.
std::string mint_and_record(const std::filesystem::path& instance_dir,
                            std::vector<TaskDetail> rows);

// Writes the report under its new name, made in place with its bytes and its folder entry
// flushed side by side (a name already taken is replaced whole), then rotates the instance's
// reports; nothing may name the report before this returns. The instance folder must still
// exist. Failures go to the launcher log.
void persist_report(const std::filesystem::path& instance_dir, const TaskReport& report);

// The report of a task, or nothing when it was never written or has rotated out. An unreadable
// or malformed file is an Io error for its path.
Result<std::optional<TaskReport>> read_report(const std::filesystem::path& instance_dir,
                                              const util::SafeName& task_id);

}  // namespace quarnel::instances
