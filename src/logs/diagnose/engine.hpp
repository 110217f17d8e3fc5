#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "logs/files.hpp"
#include "logs/diagnose/patterns.hpp"
#include "mods/repair/repair_plan.hpp"
#include "mods/repair/services.hpp"
#include "servers/records/server_file.hpp"

// The crash diagnoser: one log against the ordered crash catalogue, the first applicable hit
// wins. Pure text matching apart from the one bounded read.
namespace quarnel::logs {

using mods::repair::RepairKind;
using servers::records::DiagnosisStatus;

struct Diagnosis {
  std::string pattern_id;
  std::string title;
  std::string explanation;
  std::string recommendation;
  std::string matched_excerpt;
  std::optional<RepairKind> repair;

  friend bool operator==(const Diagnosis&, const Diagnosis&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose", "Diagnosis",
                                         " A known problem found in a log."};
  static constexpr auto kFields = std::tuple(
      ipc::field("pattern_id", &Diagnosis::pattern_id),
      ipc::field("title", &Diagnosis::title), ipc::field("explanation", &Diagnosis::explanation),
      ipc::field("recommendation", &Diagnosis::recommendation),
      ipc::field("matched_excerpt", &Diagnosis::matched_excerpt)
          .doc(" The log text around the match; may be empty."),
      ipc::field("repair", &Diagnosis::repair)
          .doc(" Present when a fix may be offered; the plan comes from `build_repair_plan`."));
};

struct LatestDiagnosis {
  DiagnosisStatus status = DiagnosisStatus::None;
  std::optional<Diagnosis> diagnosis;
  std::optional<std::string> path;
  std::optional<std::string> signature;

  friend bool operator==(const LatestDiagnosis&, const LatestDiagnosis&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose", "LatestDiagnosis",
                                         " The diagnosis of an instance's newest diagnosable log."};
  static constexpr auto kFields = std::tuple(
      ipc::field("status", &LatestDiagnosis::status),
      ipc::field("diagnosis", &LatestDiagnosis::diagnosis),
      ipc::field("path", &LatestDiagnosis::path).doc(" The diagnosed log file."),
      ipc::field("signature", &LatestDiagnosis::signature)
          .doc(" path|modified ms|size of the diagnosed log."));
};

LogKind log_kind_of(const std::filesystem::path& path);
std::optional<RepairKind> repair_kind_for(std::string_view pattern_id);
// The text around `at`: the match's own line, at most 66 bytes before and 133 from it, widened
// to whole characters, trimmed.
std::string excerpt_around(std::string_view text, std::size_t at, std::size_t width);
std::optional<Diagnosis> diagnose_text(std::string_view text, LogKind kind);
// Reads at most 1 MiB of the file and diagnoses it.
Result<std::optional<Diagnosis>> diagnose(const std::filesystem::path& path);

// "path|modified ms|size" of a listed log.
std::string log_signature(const LogFileMeta& meta);

// The first of the instance's six newest logs that diagnoses, with its listing row.
Result<std::optional<std::pair<Diagnosis, LogFileMeta>>> find_latest_diagnosis(
    const data_root::DataRoot& root, std::string_view instance_id);
// The diagnosis while its problem is still there: the two mod-list patterns are dropped once the
// mods the log names are installed (missing) or no longer enabled (rejected).
Result<std::optional<Diagnosis>> confirm_diagnosis(Diagnosis diagnosis, const std::filesystem::path& log,
                                                   const data_root::DataRoot& root,
                                                   std::string_view instance_id);
// The banner status of the newest diagnosable log. `total_ram_mb` stands in for the machine's.
Result<LatestDiagnosis> diagnose_latest_of(
    const data_root::DataRoot& root, std::string_view instance_id,
    const mods::repair::RepairServices& services = {});

}  // namespace quarnel::logs
