/*
 * Finds the known problem that an instance's logs show and decides how to present it.
 * diagnose_latest_of drives the work: find_latest_diagnosis runs diagnose over the first few
 * listed logs, confirm_diagnosis checks a mod mismatch against the mods now installed, and the
 * instance file then settles the status. A failed read or lookup is returned as an error, whereas
 * finding no problem is a success with an empty result.
 */
#include "logs/diagnose/engine.hpp"

#include <algorithm>
#include <string>

#include "instances/store.hpp"
#include "logs/diagnose/cited.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/repair/cited_resolve.hpp"
#include "mods/repair/plan_builder.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> valid_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (!util::valid_utf8(name)) return std::nullopt;
  return name;
}

// The end of the text counts as a boundary, so the loops that use this stop there and never read
// past it.
bool char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

// Goes by folder names alone: ".minecraft/logs/a.log" is a GameLog, "server/logs/a.log" an
// OtherLog, and a file directly in "crash-reports" a CrashLog whatever lies above it.
LogKind log_kind_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return LogKind::OtherLog;
  const auto folder = valid_name(parent);
  if (!folder) return LogKind::OtherLog;
  if (*folder == "logs") {
    const fs::path above = parent.parent_path();
    const auto game = above.empty() ? std::nullopt : valid_name(above);
    return game && *game == ".minecraft" ? LogKind::GameLog : LogKind::OtherLog;
  }
  return *folder == "crash-reports" ? LogKind::CrashLog : LogKind::OtherLog;
}

// Ids without a repair give nullopt, which diagnose_latest_of reports as Advisory unless the log
// is already handled.
std::optional<RepairKind> repair_kind_for(std::string_view id) {
  if (id == "out-of-memory") return RepairKind::RaiseHeap;
  if (id == "fabric-loader-missing-main") return RepairKind::ReinstallLoader;
  if (id == "corrupt-mod-jar") return RepairKind::RedownloadMod;
  if (id == "mod-resolution-conflict") return RepairKind::ResolveConflict;
  if (id == "server-missing-mods") return RepairKind::InstallMissingMods;
  if (id == "client-extra-mods") return RepairKind::DisableBlockingMods;
  if (id == "create-goggle-overlay-crash") return RepairKind::InstallFixMod;
  return std::nullopt;
}

// Cuts out the part of one line around the offset, a third of the width before it and two thirds
// after: width 200 allows 66 and 133 bytes. Both ends stop at a line feed and then move outward to
// a character boundary, so the cut can exceed the width by a few bytes.
std::string excerpt_around(std::string_view text, std::size_t at, std::size_t width) {
  at = std::min(at, text.size());
  const std::size_t before = width / 3, after = width * 2 / 3;
  const std::size_t lo = at < before ? 0 : at - before;
  std::size_t start = lo;
  for (std::size_t i = at; i > lo; --i) {
    if (text[i - 1] == '\n' && i - 1 >= lo) {
      start = i;
      break;
    }
  }
  const std::size_t hi = std::min(at + after, text.size());
  std::size_t end = hi;
  if (const auto lf = text.substr(at, hi - at).find('\n'); lf != std::string_view::npos) end = at + lf;
  while (!char_boundary(text, start)) --start;
  while (!char_boundary(text, end)) ++end;
  return std::string(util::trim_white_space(text.substr(start, end - start)));
}

std::optional<Diagnosis> diagnose_text(std::string_view text, LogKind kind) {
  // Catalogue order decides, not position in the text: the first pattern found anywhere wins, even
  // if a later one occurs earlier in the log.
  for (const auto& p : crash_patterns()) {
    if (p.only_in && *p.only_in != kind) continue;
    const auto at = pattern_find(p, text);
    if (!at) continue;
    return Diagnosis{std::string(p.id), std::string(p.title), std::string(p.explanation),
                     std::string(p.recommendation), excerpt_around(text, *at, 200),
                     repair_kind_for(p.id)};
  }
  return std::nullopt;
}

Result<std::optional<Diagnosis>> diagnose(const fs::path& path) {
  auto text = read_log_bounded(path, kDiagnoseReadBound);
  if (!text) return error::fail(std::move(text.error()));
  return diagnose_text(*text, log_kind_of(path));
}

// Joins path, modification time and size, as in "a.log|1000|2048", so a log that has grown gets a
// new signature and no longer counts as handled.
std::string log_signature(const LogFileMeta& meta) {
  return meta.path + "|" + std::to_string(saturate_to_u64(meta.modified_unix_ms)) + "|" +
         std::to_string(saturate_to_u64(meta.size_bytes));
}

Result<std::optional<std::pair<Diagnosis, LogFileMeta>>> find_latest_diagnosis(
    const data_root::DataRoot& root, std::string_view instance_id) {
  using Found = std::optional<std::pair<Diagnosis, LogFileMeta>>;
  auto listing = list_logs_in_roots(root, instance_id);
  if (!listing) return error::fail(std::move(listing.error()));
  // Tries at most six logs in listing order and stops at the first diagnosis. A log that cannot be
  // read ends the search with its error instead of being skipped.
  for (std::size_t i = 0; i < listing->size() && i < 6; ++i) {
    auto found = diagnose((*listing)[i].path);
    if (!found) return error::fail(std::move(found.error()));
    if (*found) return Found(std::pair(std::move(**found), (*listing)[i]));
  }
  return Found();
}

Result<std::optional<Diagnosis>> confirm_diagnosis(Diagnosis diagnosis, const fs::path& log,
                                                   const data_root::DataRoot& root,
                                                   std::string_view instance_id) {
  const bool missing = diagnosis.pattern_id == "server-missing-mods";
  const bool rejected = diagnosis.pattern_id == "client-extra-mods";
  // Other patterns pass through without the log being read again.
  if (!missing && !rejected) return std::optional(std::move(diagnosis));
  auto text = read_log_bounded(log, kDiagnoseReadBound);
  if (!text) return error::fail(std::move(text.error()));
  std::vector<std::string> ids;
  if (missing) {
    for (auto& c : scan_cited_mods(*text)) ids.push_back(std::move(c.id));
  } else {
    ids = parse_mismatched_mod_list(*text);
  }
  // With no ids to check, the diagnosis stands.
  if (ids.empty()) return std::optional(std::move(diagnosis));
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = mods::list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  bool still = false;
  if (missing) {
    // One cited id without an installed row is enough to keep the diagnosis.
    for (const auto& id : ids) still = still || !mods::repair::find_installed_by_key(id, *rows);
  } else {
    // Here the test is reversed: the problem lasts while a mod the server refused is still
    // installed.
    still = !mods::repair::installed_rows_for_cited(ids, *rows, {}).empty();
  }
  if (!still) return std::optional<Diagnosis>();
  return std::optional(std::move(diagnosis));
}

Result<LatestDiagnosis> diagnose_latest_of(const data_root::DataRoot& root,
                                           std::string_view instance_id,
                                           const mods::repair::RepairServices& services) {
  auto found = find_latest_diagnosis(root, instance_id);
  if (!found) return error::fail(std::move(found.error()));
  if (!*found) return LatestDiagnosis{};
  auto& [diagnosis, meta] = **found;
  // This moves the diagnosis out of found, so from here on only meta may be used from that pair.
  auto confirmed = confirm_diagnosis(std::move(diagnosis), meta.path, root, instance_id);
  if (!confirmed) return error::fail(std::move(confirmed.error()));
  if (!*confirmed) return LatestDiagnosis{};
  std::string signature = log_signature(meta);
  auto instance = instances::load_instance_file(root, instance_id);
  if (!instance) return error::fail(std::move(instance.error()));
  // The order matters: a matching signature gives Handled even if a repair exists, and the heap
  // check must come before the repair check, because out-of-memory has a repair and would
  // otherwise be Actionable.
  DiagnosisStatus status = DiagnosisStatus::Advisory;
  if (instance->handled_log_sig && *instance->handled_log_sig == signature) {
    status = DiagnosisStatus::Handled;
  } else if ((*confirmed)->pattern_id == "out-of-memory" &&
             instance->max_heap_mb >= mods::repair::repair_heap_target(services.ram_mb())) {
    status = DiagnosisStatus::Handled;  // the heap cannot usefully go higher
  } else if ((*confirmed)->repair) {
    status = DiagnosisStatus::Actionable;
  }
  return LatestDiagnosis{status, std::move(*confirmed), meta.path, std::move(signature)};
}

}  // namespace quarnel::logs
