/*
 * Defines the steps from evidence to verdict for one mod. gather_compat_facts fills a CompatFacts
 * per row from the jar and the catalogue, classify reduces it to a ModPlatformClass, and
 * compat_status maps that to a status. Only the first step touches files or the network, so kept
 * facts can be classified again cheaply.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/compat/platform_verdict.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/installed/mod_compat.hpp"
#include "mods/migration/migration_plan.hpp"

// Whether each enabled mod of an instance can run on a target game version and loader: what its
// jar says, and what its catalogue lists for the target.
namespace quarnel::mods::compat {

enum class LoaderFit { Fits, ViaConnector, Mismatch };
// QueryFailed means a question got no usable reply; NotAsked means none was sent. classify gives
// them different reasons, and neither counts as NothingListed.
enum class LiveAnswer { FileListed, OtherFilesListed, NothingListed, QueryFailed, NotAsked };

struct ProbeIdentity {
  enum class Kind { PackOwned, NoIdentity, Platform } kind = Kind::NoIdentity;
  ModSource source = ModSource::Modrinth;  // Platform only
  std::string project_id;                  // Platform only
};

// While has_facts is false, loader_fit and platform hold defaults, not findings, so test it before
// reading them.
struct CompatFacts {
  std::optional<std::string> declared_mc_range;
  std::optional<std::string> available_version;
  ProbeIdentity identity;
  PlatformVerdict platform;
  bool has_facts = false;
  bool bounded_fit = false;
  LoaderFit loader_fit = LoaderFit::Fits;
  LiveAnswer live = LiveAnswer::NotAsked;
};

// The reason takes part in equality, so other kinds should leave it at its default to compare
// equal.
struct ModPlatformClass {
  enum class Kind { Unjudged, LoaderMismatch, PlatformMismatch, NoBuild, Confirmed } kind =
      Kind::Unjudged;
  UnjudgedReason reason = UnjudgedReason::Unreadable;  // Unjudged only
  friend bool operator==(const ModPlatformClass&, const ModPlatformClass&) = default;
};

using ProgressSink = std::function<void(const MigrationPlanProgress&)>;

// One CompatFacts per row, in row order; never fails.
std::vector<CompatFacts> gather_compat_facts(const std::filesystem::path& instance_dir,
                                             const std::vector<InstalledMod>& rows,
                                             const std::string& mc_version,
                                             instances::LoaderKind loader,
                                             const std::optional<std::string>& loader_version,
                                             const std::optional<PackOrigin>& pack_origin,
                                             const std::optional<std::filesystem::path>& cache_path,
                                             const ProgressSink& progress);

ModPlatformClass classify(const CompatFacts& facts);
ModCompatStatus compat_status(const ModPlatformClass& cls,
                              const std::optional<std::string>& available_version);

}  // namespace quarnel::mods::compat
