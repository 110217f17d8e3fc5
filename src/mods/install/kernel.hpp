#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/events.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/install/batch.hpp"
#include "mods/install/install_plan.hpp"

// A catalogue build installed together with what it needs: its required dependencies, those
// only its jar declares, and the optional builds the user chose with their own requirements.
namespace quarnel::mods::install {

// The instance an install goes into and the services it uses.
struct InstallTarget {
  ipc::EventHub* events = nullptr;
  std::string instance_id;
  std::filesystem::path instance_dir;
  std::filesystem::path data_root;
  std::string mc_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  std::optional<std::filesystem::path> summary_file;  // none: no display names from the cache
  std::optional<std::uint32_t> ttl_days;
  std::function<std::unique_ptr<ModPlatform>(ModSource)> platforms;  // platform_for when empty
  CommitOne commit;                                                   // install_one when empty
};

// The target's client for `source`: its own, else the catalogue's with the build listings
// through the version cache.
std::unique_ptr<ModPlatform> platform_of(const InstallTarget& target, ModSource source);

struct KernelRequest {
  ModVersion primary;
  std::optional<std::string> display_name;
  std::vector<VersionRef> optional_refs;
};

struct KernelResult {
  InstallSummary summary;
  std::vector<InstalledMod> installed;  // the rows read before anything was resolved
  std::vector<ModVersion> final_list;   // what the batch installed, in order
  std::set<ProjectIdKey> known;         // project keys the instance had, aliases included
};

// Nothing is written before the batch; failures of vetting, warming or the batch send one
// "mod-install-failed" for the build where the run stopped.
Result<KernelResult> install_with_deps(const InstallTarget& target, KernelRequest request);

}  // namespace quarnel::mods::install
