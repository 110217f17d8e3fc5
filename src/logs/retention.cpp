/*
 * Picks which of an instance's log files go and deletes them. A listing first loses its protected
 * rows; then either the policy's limits choose the victims or, for an explicit clear, every
 * remaining row goes. Both paths end in one deletion loop that tallies what was really removed.
 * Listing and roots are fetched before the first deletion, so an error in either ends the call
 * with the files untouched.
 */
#include "logs/retention.hpp"

#include <limits>

#include "diag/diag.hpp"
#include "instances/log_retention.hpp"
#include "instances/settings/app_file.hpp"

namespace quarnel::logs {

namespace {

// The names match exactly and in any folder, so a "debug.log" among the crash reports is kept too,
// while "Latest.log" is not.
bool is_protected(const LogFileMeta& row) {
  return row.source == LogSource::Rorodozu || row.name == "latest.log" || row.name == "debug.log";
}

// Compares `b` with the room left, since `a + b` itself could wrap: with `a` two below the
// maximum, a `b` of 3 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

std::vector<LogFileMeta> drop_protected_logs(std::span<const LogFileMeta> rows) {
  std::vector<LogFileMeta> out;
  for (const auto& row : rows)
    if (!is_protected(row)) out.push_back(row);
  return out;
}

std::vector<LogFileMeta> retention_plan(std::span<const LogFileMeta> listing,
                                        const LogRetentionPolicy& policy) {
  if (!policy.enabled) return {};
  // The victims come back as positions in `candidates`, which line up with `rows`, not with
  // `listing`, where protected rows still take up places.
  const auto rows = drop_protected_logs(listing);
  std::vector<instances::RetentionCandidate> candidates;
  candidates.reserve(rows.size());
  for (const auto& row : rows)
    candidates.push_back({row.modified_unix_ms, saturate_to_u64(row.size_bytes)});
  std::vector<LogFileMeta> out;
  // Widened before multiplying: 4096 MiB is 2^32 bytes, which would wrap to 0 in 32 bits.
  for (const std::size_t at : instances::retention_victims(
           candidates, policy.max_files, std::uint64_t{policy.max_total_mb} * 1'048'576))
    out.push_back(rows[at]);
  return out;
}

CleanupResult delete_logs(const data_root::DataRoot& root, std::span<const LogFileMeta> rows,
                          std::span<const std::filesystem::path> roots) {
  std::uint64_t deleted = 0, freed = 0;
  for (const auto& row : rows) {
    auto size = delete_one_log(root, row.path, roots);
    if (!size) {
      diag::write("log-retention: could not delete " + row.path + ": " +
                  error::error_display(size.error()));
      continue;
    }
    ++deleted;
    freed = saturating_add(freed, *size);
  }
  return CleanupResult{static_cast<double>(deleted), static_cast<double>(freed)};
}

Result<CleanupResult> apply_retention(const data_root::DataRoot& root, std::string_view instance_id,
                                      const LogRetentionPolicy& policy) {
  // Comes before the id is looked at, so a bad id is no error while the policy is off.
  if (!policy.enabled) return CleanupResult{};
  auto listing = list_logs_in_roots(root, instance_id);
  if (!listing) return error::fail(std::move(listing.error()));
  auto roots = instance_log_roots(root, instance_id);
  if (!roots) return error::fail(std::move(roots.error()));
  return delete_logs(root, retention_plan(*listing, policy), *roots);
}

Result<CleanupResult> apply_configured_retention(const data_root::DataRoot& root,
                                                 std::string_view instance_id) {
  auto settings = instances::read_app_json(root.app_file());
  if (!settings) return error::fail(std::move(settings.error()));
  const auto& p = settings->general.log_retention;
  return apply_retention(root, instance_id, {p.enabled, p.max_files, p.max_total_mb});
}

Result<CleanupResult> clear_old_logs(const data_root::DataRoot& root, std::string_view instance_id) {
  auto listing = list_logs_in_roots(root, instance_id);
  if (!listing) return error::fail(std::move(listing.error()));
  auto roots = instance_log_roots(root, instance_id);
  if (!roots) return error::fail(std::move(roots.error()));
  return delete_logs(root, drop_protected_logs(*listing), *roots);
}

}  // namespace quarnel::logs
