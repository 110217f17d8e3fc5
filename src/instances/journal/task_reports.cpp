#include "instances/journal/task_reports.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <random>
#include <system_error>

#include "instances/journal/background.hpp"
#include "instances/log_retention.hpp"
#include "ipc/record.hpp"
#include "util/new_file_write.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

std::error_code os_error(int err) { return std::error_code(err, std::generic_category()); }

// The whole file; nothing when it does not exist.
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  std::string text;
  const std::error_code ec = util::read_file_bytes(path, text);
  if (ec == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  if (ec) return error::fail(error::io_error(path.string(), ec));
  return std::optional<std::string>(std::move(text));
}

// Creates the metadata and reports folders, never the instance folder: a task that finishes
// after its instance was deleted must not bring the folder back.
std::optional<Error> make_reports_dir(const fs::path& instance_dir) {
  const fs::path meta = instance_dir / ".quarnel";
  for (const fs::path& dir : {meta, reports_dir(instance_dir)}) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      const int err = errno;
      return error::io_error(err == ENOENT && dir == meta ? instance_dir.string() : dir.string(),
                             os_error(err));
    }
  }
  return std::nullopt;
}

// Keeps the newest reports within the count and size limits. The report just written counts as
// the newest whatever the file times say: older reports can share its time stamp (coarse file
// times) or carry one from the future (a clock set back, files copied in).
void rotate(const fs::path& dir, const fs::path& written) {
  std::vector<fs::path> paths;
  std::vector<RetentionCandidate> candidates;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    RetentionCandidate c{mtime_unix_ms(st), static_cast<std::uint64_t>(st.st_size)};
    if (path == written) {
      c.modified_unix_ms = std::numeric_limits<double>::infinity();
      paths.insert(paths.begin(), path);
      candidates.insert(candidates.begin(), c);
    } else {
      paths.push_back(path);
      candidates.push_back(c);
    }
  }
  for (const std::size_t at : retention_victims(candidates, kMaxReports, kMaxReportBytes)) {
    if (::unlink(paths[at].c_str()) != 0 && errno != ENOENT) {
      log_line("reports: failed to prune " + paths[at].string() + ": " + os_error(errno).message());
    }
  }
}

// A report's name is new, and nothing names it (the journal, a task's answer) before it is
// written: it is made in place rather than renamed in, and its bytes and its name are flushed
// side by side. A crash before both are on disk can leave only an unnamed file, which rotation
// removes. A name already taken (never, for a fresh task id) is replaced whole.
std::optional<Error> write_new_report(const fs::path& path, const TaskReport& report) {
  auto text = ipc::record_file_text(report, path.string());
  if (!text) return std::move(text.error());
  util::NewFileWrite write(path, *text);
  if (!write.named()) {
    const std::error_code failed = write.wait();
    if (failed != std::errc::file_exists) return error::io_error(path.string(), failed);
    if (auto written = ipc::write_record(path, report, path.string()); !written) return std::move(written.error());
    return std::nullopt;
  }
  const std::error_code folder_flushed = util::sync_folder(path.parent_path());
  std::error_code wrote = write.wait();
  if (!wrote) wrote = folder_flushed;
  if (wrote) {
    ::unlink(path.c_str());
    return error::io_error(path.string(), wrote);
  }
  return std::nullopt;
}

}  // namespace

fs::path reports_dir(const fs::path& instance_dir) { return instance_dir / ".quarnel" / "reports"; }

fs::path report_path(const fs::path& instance_dir, const util::SafeName& task_id) {
  return reports_dir(instance_dir) / (task_id.str() + ".json");
}

std::string new_task_id() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Minting never fails its caller; the library's device is the next best source.
      std::random_device device;
      for (; got < b.size(); ++got) b[got] = static_cast<unsigned char>(device());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 0x0F];
  }
  return id;
}

TaskReport new_report(std::vector<TaskDetail> rows) {
  using namespace std::chrono;
  TaskReport report;
  report.version = kReportFileVersion;
  report.task_id = new_task_id();
  report.at_unix_ms = static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  report.details = std::move(rows);
  return report;
}

std::string mint_and_record(const fs::path& instance_dir, std::vector<TaskDetail> rows) {
  TaskReport report = new_report(std::move(rows));
  std::string id = report.task_id;
  run_detached([dir = instance_dir, report = std::move(report)] { persist_report(dir, report); });
  return id;
}

void persist_report(const fs::path& instance_dir, const TaskReport& report) {
  const auto id = util::SafeName::from(report.task_id);
  fs::path path = id ? report_path(instance_dir, *id) : reports_dir(instance_dir) / report.task_id;
  std::optional<Error> failure;
  if (!id) {
    failure = error::variants::Io{.path = path.string(), .details = "not a plain file name"};
  } else {
    failure = make_reports_dir(instance_dir);
  }
  if (!failure) failure = write_new_report(path, report);
  if (failure) {
    log_line("reports: failed to persist task " + report.task_id + " at " + path.string() + ": " +
             failure->message());
    return;
  }
  rotate(reports_dir(instance_dir), path);
}

Result<std::optional<TaskReport>> read_report(const fs::path& instance_dir,
                                              const util::SafeName& task_id) {
  const fs::path path = report_path(instance_dir, task_id);
  auto text = read_whole(path);
  if (!text) return error::fail(std::move(text.error()));
  if (!*text) return std::optional<TaskReport>();
  auto report = ipc::read_record<TaskReport>(**text, path.string());
  if (!report) return error::fail(std::move(report.error()));
  return std::optional<TaskReport>(std::move(*report));
}

}  // namespace quarnel::instances
