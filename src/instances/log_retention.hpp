#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"

struct stat;

// Keeping an instance's old game logs within the user's retention policy, and the victim rule
// that the task reports reuse with their own limits.
namespace quarnel::instances {

// One file as the victim rule sees it.
struct RetentionCandidate {
  double modified_unix_ms = 0;
  std::uint64_t size_bytes = 0;
};

// A file's modification time in whole milliseconds since the epoch, 0 for times before it.
double mtime_unix_ms(const struct stat& st);

// Positions of the candidates to delete, newest first. Newest first by modification time (equal
// times keep their order): the newest stays whatever its size while max_files is at least 1; each
// later one among the first max_files stays while the running size total including it is at most
// max_total_bytes; from the first that goes over, it and every older one go; every candidate past
// max_files goes. With max_files 0 every candidate goes.
std::vector<std::size_t> retention_victims(std::span<const RetentionCandidate> candidates,
                                           std::size_t max_files, std::uint64_t max_total_bytes);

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

// The policy values from the general settings' `log_retention`.
struct RetentionPolicyValues {
  bool enabled = false;
  std::uint32_t max_files = 10;
  std::uint32_t max_total_mb = 100;
};

// Applies the policy to one instance's logs: the game folder's `logs` and `crash-reports`, the
// instance's captured consoles in `logs`. "latest.log", "debug.log" and everything in the
// launcher's own log folder are never touched and do not count. A disabled policy touches
// nothing. Fails, before deleting anything, only for an id that is not one plain folder name;
// a file that cannot be deleted is logged and left out of the counts.
Result<CleanupResult> enforce_log_retention(const data_root::DataRoot& root,
                                            std::string_view instance_id,
                                            const RetentionPolicyValues& policy);

}  // namespace quarnel::instances
