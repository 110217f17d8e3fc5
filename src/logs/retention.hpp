#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "logs/files.hpp"

// Keeping an instance's old logs within the user's retention policy, and the explicit clean-up.
// "latest.log", "debug.log" and the launcher's own logs are protected: never deleted here and
// never counted.
namespace quarnel::logs {

// What a clean-up removed; doubles because the bindings have no 64-bit integer.
struct CleanupResult {
  double deleted_count = 0;
  double freed_bytes = 0;

  friend bool operator==(const CleanupResult&, const CleanupResult&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::cleanup", "CleanupResult",
                                         " What a log clean-up removed."};
  static constexpr auto kFields =
      std::tuple(ipc::field("deleted_count", &CleanupResult::deleted_count)
                     .doc(" Number of files actually deleted."),
                 ipc::field("freed_bytes", &CleanupResult::freed_bytes)
                     .doc(" Sum of the deleted files' sizes in bytes."));
};

// The general settings' `log_retention`.
struct LogRetentionPolicy {
  bool enabled = false;
  std::uint32_t max_files = 10;
  std::uint32_t max_total_mb = 100;
};

std::vector<LogFileMeta> drop_protected_logs(std::span<const LogFileMeta> rows);
// The rows to delete, newest first.
std::vector<LogFileMeta> retention_plan(std::span<const LogFileMeta> listing,
                                        const LogRetentionPolicy& policy);
// Deletes each row through the root check; a failure is one launcher-log line and is skipped.
CleanupResult delete_logs(const data_root::DataRoot& root, std::span<const LogFileMeta> rows,
                          std::span<const std::filesystem::path> roots);

Result<CleanupResult> apply_retention(const data_root::DataRoot& root, std::string_view instance_id,
                                      const LogRetentionPolicy& policy);
// The policy stored in app.json (off when there is none).
Result<CleanupResult> apply_configured_retention(const data_root::DataRoot& root,
                                                 std::string_view instance_id);
// Every unprotected log of the instance, whatever the policy.
Result<CleanupResult> clear_old_logs(const data_root::DataRoot& root, std::string_view instance_id);

}  // namespace quarnel::logs
