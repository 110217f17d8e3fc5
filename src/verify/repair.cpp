/*
 * Checks an instance's files on request and puts bad ones right. Both entry points refuse while a
 * game runs, turn the instance id into its launch version id, scan that version and store a
 * summary of the outcome in the instance's record. Repair also holds a program-wide flag for its
 * whole run. It picks between single downloads, a full install, or the first followed by the
 * second, then scans again, so that the report it returns describes the files as they are after
 * the work.
 */
#include "verify/repair.hpp"

#include <chrono>

#include "instances/instance_file.hpp"
#include "instances/journal/journal.hpp"
#include "network/download.hpp"
#include "process/game_registry.hpp"
#include "verify/scan.hpp"
#include "versions/ids.hpp"
#include "versions/libraries.hpp"
#include "versions/log.hpp"
#include "versions/paths.hpp"
#include "versions/pipeline.hpp"

namespace quarnel::verify {

namespace fs = std::filesystem;

namespace {

// Milliseconds since the epoch as a double, which holds such values exactly; a clock set before
// the epoch gives 0 instead of a negative time.
double now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A failure to store is only logged: the caller already has a finished report and still returns
// it.
void store_summary(core::App& app, const std::string& instance_id, const VerifyReport& report) {
  if (auto stored = persist_integrity(app, instance_id, report); !stored) {
    versions::log_line(fmt::format("verify: failed to persist integrity for {}: {}", instance_id,
                                   error::error_display(stored.error())));
  }
}

// Clears the flag on every way out.
struct RepairSlot {
  ~RepairSlot() { repair_in_progress() = false; }
};

}  // namespace

Result<std::string> load_instance_by_id(core::App& app, const std::string& instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  std::error_code ec;
  // The error_code overload does not throw, so a folder that cannot be looked at is reported as
  // not found too.
  if (!dir || !fs::is_directory(*dir, ec))
    return error::fail(error::variants::InstanceNotFound{.id = instance_id});
  auto record = instances::read_instance_json(*dir / "instance.json");
  if (!record) return error::fail(std::move(record.error()));
  auto id = versions::instance_version_id(*record);
  if (!id) return error::fail(error::variants::NoVersionSelected{});
  return std::move(*id);
}

Result<void> persist_integrity(core::App& app, const std::string& instance_id,
                               const VerifyReport& report) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir)
    return error::fail(error::variants::Io{.path = "<instance_json>",
                                           .details = error::error_display(dir.error())});
  // Built before the update starts, so the lambda only assigns a finished value; the time is that
  // of storing, not of the scan's start.
  const IntegrityStatus integrity{report.healthy,         now_unix_ms(),
                                  report.categories,      static_cast<std::uint32_t>(report.problems.size()),
                                  report.forge_installer, report.manifest_recoverable};
  auto stored = instances::update_instance_json(*dir / "instance.json", [&](instances::InstanceFile& r) {
    r.integrity = integrity;
    return true;
  });
  if (!stored) return error::fail(std::move(stored.error()));
  return {};
}

Result<fs::path> problem_artifact_path(core::App& app, const ProblemArtifact& problem) {
  // Every category other than Libraries resolves under the versions folder, so callers pass only
  // Client and Libraries problems; an asset's path would land in the wrong place.
  if (problem.category == VerifyCategory::Libraries)
    return versions::path_inside(app.data_root().libraries_dir(), problem.rel_path,
                                 "<libraries_dir>");
  return versions::path_inside(app.data_root().versions_dir(), problem.rel_path, "<versions_dir>");
}

Result<VerifyReport> verify_instance(core::App& app, std::string instance_id) {
  if (process::games().any_running()) return error::fail(error::variants::InstanceBusy{});
  auto version = load_instance_by_id(app, instance_id);
  if (!version) return error::fail(std::move(version.error()));
  auto report = verify_scan(app, instance_id, *version);
  if (!report) return report;
  store_summary(app, instance_id, *report);
  return report;
}

Result<VerifyReport> repair_instance(core::App& app, std::string instance_id) {
  if (process::games().any_running()) return error::fail(error::variants::InstanceBusy{});
  bool expected = false;
  // One atomic step tests and sets the flag, so of two calls at the same moment one wins and the
  // other gets InstanceBusy.
  if (!repair_in_progress().compare_exchange_strong(expected, true))
    return error::fail(error::variants::InstanceBusy{});
  // Made only after the flag is won: created earlier, a refused call would clear the flag of the
  // repair still running.
  RepairSlot slot;

  auto version = load_instance_by_id(app, instance_id);
  if (!version) return error::fail(std::move(version.error()));
  auto before = verify_scan(app, instance_id, *version);
  if (!before) return before;
  VerifyReport final_report = *before;
  std::size_t fixed = 0;
  if (!before->healthy) {
    send_verify_progress(app, instance_id, VerifyPhase::Repairing, 0, 1);
    // A full install is needed when the scan could not read a manifest, when the version JSON is a
    // problem, or when a client or library file has no URL to fetch it from. Bad assets or a bad
    // Java runtime alone leave `full` unset here and only ask for an install after the downloads.
    bool full = before->manifest_recoverable;
    bool needs_install_after = false;
    for (const auto& p : before->problems) {
      if (p.category == VerifyCategory::ProfileJson) full = true;
      if ((p.category == VerifyCategory::Client || p.category == VerifyCategory::Libraries) &&
          !p.url)
        full = true;
      if (p.category == VerifyCategory::Assets || p.category == VerifyCategory::Jre)
        needs_install_after = true;
    }
    if (!full) {
      std::vector<const ProblemArtifact*> downloads;
      for (const auto& p : before->problems)
        if ((p.category == VerifyCategory::Client || p.category == VerifyCategory::Libraries) &&
            p.url)
          downloads.push_back(&p);
      const auto n = static_cast<std::uint32_t>(downloads.size());
      std::uint32_t done = 0;
      for (const auto* p : downloads) {
        auto dest = problem_artifact_path(app, *p);
        if (!dest) return error::fail(std::move(dest.error()));
        // A library its record gives no digest for is checked like the install checks it.
        std::string expected = p->expected_sha;
        if (p->category == VerifyCategory::Libraries) {
          auto sha1 = versions::library_sha1(p->expected_sha, *p->url);
          if (!sha1) return error::fail(std::move(sha1.error()));
          expected = std::move(*sha1);
        }
        if (auto r =
                network::download_with_progress(app.events(), *p->url, *dest, expected, "verify");
            !r)
          return error::fail(std::move(r.error()));
        send_verify_progress(app, instance_id, VerifyPhase::Repairing, ++done, n);
      }
      // With a corrupt library and a missing asset, the library is fetched above and the install
      // then brings the asset.
      full = needs_install_after;
    }
    if (full) {
      auto installed = versions::install_version_files(app, *version, instance_id);
      if (!installed) return error::fail(std::move(installed.error()));
    }
    auto after = verify_scan(app, instance_id, *version);
    if (!after) return after;
    send_verify_progress(app, instance_id, VerifyPhase::Repairing, 1, 1);
    final_report = std::move(*after);
    // The guard keeps the unsigned subtraction from wrapping when the second scan finds more: 3
    // before and 1 after gives 2, while 1 before and 2 after leaves 0.
    if (before->problems.size() > final_report.problems.size())
      fixed = before->problems.size() - final_report.problems.size();
  }
  store_summary(app, instance_id, final_report);
  // A repaired asset index lists no problem before or after, so on its own it leads to no journal
  // entry.
  if (fixed > 0) {
    if (auto dir = app.data_root().instance_dir(instance_id)) {
      instances::journal::journal_record(
          *dir, instances::journal::JournalEvent{instances::journal::JournalEvent::Content{
                    .action = instances::journal::ContentAction::IntegrityRepaired,
                    .subject = "",
                    .from_version = std::nullopt,
                    .to_version = std::nullopt,
                    .affected = static_cast<double>(fixed),
                    .report_id = std::nullopt}});
    }
  }
  return final_report;
}

}  // namespace quarnel::verify
