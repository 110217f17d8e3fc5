#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_events.hpp"

// An ordered list of resolved builds installed into one instance as one unit: every file is in
// the jar cache before the instance is touched, and a failed commit takes back what the run
// added.
namespace quarnel::mods::install {

using CommitOne = std::function<Result<InstalledFile>(
    const std::filesystem::path& data_root, const std::filesystem::path& instance_dir,
    ModVersion build, std::optional<std::string> name, const InstallProgressSink& progress)>;

struct Batch {
  std::filesystem::path data_root;
  std::filesystem::path instance_dir;
  std::vector<ModVersion> items;  // dependencies, the primary, the chosen optional builds
  DisplayNames names;
  InstallProgressSink progress;
  std::shared_ptr<InstallCounters> counters;
  RunDownloads* downloads = nullptr;  // what earlier steps of the run downloaded
  CommitOne commit;                   // install_one unless a test stands in
};

struct BatchFailure {
  std::string project_id;
  Error error;
};

// One outcome per item, in order; `fetched` says Downloaded when any step of this run
// downloaded the jar.
tl::expected<std::vector<InstalledFile>, BatchFailure> install_batch(const Batch& batch);

}  // namespace quarnel::mods::install
