#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/identity/same_mod.hpp"
#include "mods/install/install.hpp"
#include "mods/local/descriptors.hpp"

// The steps the catalogue install commands share between the catalogue and the batch: finding
// the build, reading which mod ids a jar counts as, refusing a second copy of a mod, naming
// and reporting.
namespace quarnel::mods::install {

// SHA-1s (lower case) this run downloaded, so that a jar warmed early still reports
// "downloaded" when it is finally placed.
using RunDownloads = std::set<std::string>;

// The build a reference names. One the catalogue does not list for the instance is given only
// with the user's consent, else ModVersionNotForInstance.
Result<ModVersion> find_version(ModPlatform& client, const std::string& mc_version,
                                instances::LoaderKind loader, const VersionRef& ref,
                                bool allow_off_platform);

// The mod ids of a jar that count for the same-mod check on this loader, platform ids left out.
ModIdSet same_mod_id_set(const local::ManifestDeps& facts, instances::LoaderKind loader,
                         bool modern);

// Vets the build, fetches its jar into the cache and reads its ids; none when the jar does not
// open. A download this call made is added to `downloads`.
Result<std::optional<ModIdSet>> warm_and_scan_jar(const std::filesystem::path& data_root,
                                                  const ModVersion& build,
                                                  const InstallProgressSink& progress,
                                                  instances::LoaderKind loader, bool modern,
                                                  RunDownloads& downloads);

// One jar already in the instance, as the duplicate screening sees it.
struct InstalledJar {
  SameModJar jar;  // label, catalogue identity and id set
  std::string sha1;  // the registry's
};

// The jars of the instance's rows (enabled or not) that could be read, in registry order, through
// the jar-scan cache of the data root.
Result<std::vector<InstalledJar>> preflight_install(const std::filesystem::path& instance_dir,
                                                    const std::filesystem::path& data_root,
                                                    const std::string& mc_version,
                                                    instances::LoaderKind loader, bool modern);

struct DuplicateRefusal {
  std::vector<instances::TaskDetail> rows;
  std::set<std::size_t> dropped;
  std::uint32_t learned = 0;
};

// Drops each candidate whose ids an installed jar or an earlier kept candidate already
// declares; a clash with an installed jar of the other catalogue is remembered as an alias.
DuplicateRefusal refuse_duplicate_mod_id(const std::filesystem::path& instance_dir,
                                         const std::vector<InstalledJar>& installed,
                                         const std::vector<std::optional<ModIdSet>>& scans,
                                         const std::vector<ModVersion>& builds);

// The display names of the builds' projects from the summary cache; never fails.
using DisplayNames = std::map<std::pair<ModSource, std::string>, std::string>;
DisplayNames display_names(const std::optional<std::filesystem::path>& summary_file,
                           std::optional<std::uint32_t> ttl_days,
                           const std::vector<ModVersion>& builds,
                           const std::function<std::unique_ptr<ModPlatform>(ModSource)>& platforms);
std::string display_name_for(const ModVersion& build, const DisplayNames& names);

instances::TaskDetail skipped_detail(const ModVersion& build, std::string reason);
instances::TaskDetail installed_detail(const ModVersion& build, const InstalledFile& file);

// "mods: install finished in {}, but the requires edges of {} were not recorded: {}".
void log_requires_edges_failure(std::string_view instance_id, std::string_view subject,
                                const Result<void>& outcome);

// The first row (enabled or not) of the project, after following an alias to the installed
// project's own identity: ModsAlreadyInstalled with that row's name.
Result<void> refuse_installed_project(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                      ModSource source, const std::string& project_id);

// Sorted by bytes, duplicates removed.
std::vector<std::string> sorted_unique(std::vector<std::string> ids);

}  // namespace quarnel::mods::install
