#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data_root/folders/folder_ops.hpp"
#include "error/error.hpp"
#include "model/folder_problem.hpp"

// Checks and measurements of the data folder itself. The folder may sit on a drive that was
// unplugged or a network share that stopped answering, so every look at it first runs a
// probe on a thread of its own and gives up after a time limit instead of hanging.
namespace quarnel::data_root {

inline constexpr std::chrono::seconds kProbeTimeLimit{15};

struct ProbeConfig {
  std::chrono::milliseconds limit = kProbeTimeLimit;
  std::function<std::optional<FolderProblem>(const std::filesystem::path&)> probe =
      &probe_data_folder;
  // The path of the Io error when the check itself fails.
  std::string_view failure_label = "<data_root_probe>";
};

// Probes the folder and then runs `then` (when given) on a separate thread, and waits at most
// `config.limit` for both. A probe problem is DataRootUnreachable; no answer in time is
// DataRootUnreachable with TimedOut (logged), and the thread is left to finish on its own.
// Without `then` the value is 0.
Result<std::uint64_t> run_bounded_probe(const std::filesystem::path& folder, std::string_view label,
                                        std::function<Result<std::uint64_t>()> then,
                                        const ProbeConfig& config);

// Free bytes on the folder's volume, probe and query bounded together.
Result<std::uint64_t> data_folder_free_bytes(const std::filesystem::path& folder,
                                             const ProbeConfig& config = {});
// Checks started and not yet answered, stuck ones included.
int probes_in_flight();

// Bytes under the folder; only the probe is bounded, the walk runs on the calling thread. A walk
// that cannot finish is DataRootUnreachable with Unreadable and the walk's own words.
Result<std::uint64_t> data_folder_size_bytes(const std::filesystem::path& folder,
                                             const ProbeConfig& config = {});
// The probe alone, before the folder is handed to the file manager.
Result<void> check_data_folder_for_open(const std::filesystem::path& folder,
                                        const ProbeConfig& config = {});

}  // namespace quarnel::data_root
