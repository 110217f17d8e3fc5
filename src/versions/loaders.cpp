/*
 * Lists the loader versions available for one game version, through a cache keyed by loader family
 * and game version. On a miss, LoaderCache::list either downloads and sorts the Fabric or Quilt
 * metadata or calls the replaceable Forge hook, then refuses an empty result and stores the rest.
 * Two separate mutexes guard the cache entries and the hook table, and neither is held during a
 * download or a hook call. The hook table starts with defaults that report the loader as
 * unavailable, so real hooks must be put in through replace_forge_hooks before Forge lists can
 * succeed.
 */
#include "versions/loaders.hpp"

#include <algorithm>
#include <charconv>
#include <shared_mutex>

#include "versions/endpoints.hpp"
#include "versions/forge_hooks.hpp"

namespace quarnel::versions {

namespace {

// Carries a stable flag from the metadata itself; Quilt's loader record has none, so quilt_rows
// derives it from the version text.
struct FabricLoader {
  std::string version;
  std::uint32_t build = 0;
  bool stable = false;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "RawLoader"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &FabricLoader::version),
                                             ipc::field("build", &FabricLoader::build),
                                             ipc::field("stable", &FabricLoader::stable));
};
struct FabricEntry {
  FabricLoader loader;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "RawEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("loader", &FabricEntry::loader));
};

// Reads one version piece as a whole number, after dropping a single leading plus. Empty text,
// trailing characters and values past 32 bits give 0 instead of an error: "+12" gives 12, "12a"
// gives 0.
std::uint32_t quilt_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return out;
}

Result<std::vector<LoaderVersion>> fabric_rows(const std::string& mc_version) {
  const std::string url =
      loader_meta_base(LoaderFamily::Fabric) + "/v2/versions/loader/" + mc_version;
  auto entries = loader_meta_get<std::vector<FabricEntry>>(LoaderFamily::Fabric, url, mc_version);
  if (!entries) return error::fail(std::move(entries.error()));
  std::vector<LoaderVersion> rows;
  for (auto& e : *entries)
    rows.push_back({std::move(e.loader.version), e.loader.stable, e.loader.build});
  // Highest build first; rows with equal builds keep the order they were received in.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.build > b.build; });
  return rows;
}

Result<std::vector<LoaderVersion>> quilt_rows(const std::string& mc_version) {
  const std::string url =
      loader_meta_base(LoaderFamily::Quilt) + "/v3/versions/loader/" + mc_version;
  auto entries = loader_meta_get<std::vector<QuiltEntry>>(LoaderFamily::Quilt, url, mc_version);
  if (!entries) return error::fail(std::move(entries.error()));
  std::vector<LoaderVersion> rows;
  for (auto& e : *entries) {
    // A row lacking either mapping is left out of the list.
    if (!e.hashed || !e.intermediary) continue;
    // Must be worked out before the next statement moves the version string away.
    const bool stable = e.loader.version.find('-') == std::string::npos;
    rows.push_back({std::move(e.loader.version), stable, e.loader.build});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return quilt_version_key(a.version) > quilt_version_key(b.version);
  });
  // Leaves the flag on the highest stable version only. Sorted rows 0.21.0-beta.3, 0.20.2, 0.20.1
  // end with 0.20.2 alone marked stable.
  bool seen_stable = false;
  for (auto& row : rows) {
    if (row.stable && seen_stable) row.stable = false;
    seen_stable = seen_stable || row.stable;
  }
  return rows;
}

std::shared_mutex forge_hooks_mutex;

// The reference points at shared state, so callers hold forge_hooks_mutex for as long as they use
// it. The static's own initialisation is thread-safe, later swaps are not.
ForgeHooks& forge_hooks_slot() {
  static ForgeHooks hooks{
      .list_versions = [](const std::string& mc,
                          bool neoforge) -> Result<std::vector<LoaderVersion>> {
        return error::fail(error::variants::LoaderUnavailable{
            .loader = neoforge ? "neoforge" : "forge", .mc_version = mc});
      },
      .install = [](core::App&, const std::string& mc, const std::string&,
                    bool neoforge) -> Result<VersionDetails> {
        return error::fail(error::variants::LoaderUnavailable{
            .loader = neoforge ? "neoforge" : "forge", .mc_version = mc});
      },
      .run_processors = [](core::App&, const std::string&, const std::string&, const std::string& mc,
                           const std::string& main_class, bool neoforge) -> Result<void> {
        // With the default hooks this main class alone passes; any other reports the loader as
        // unavailable.
        if (main_class == kLaunchWrapperMain) return {};
        return error::fail(error::variants::LoaderUnavailable{
            .loader = neoforge ? "neoforge" : "forge", .mc_version = mc});
      },
  };
  return hooks;
}

}  // namespace

// Returns a copy, so callers run hooks with the lock already released, and a later replacement
// does not change a table they hold.
ForgeHooks forge_hooks() {
  std::shared_lock lock(forge_hooks_mutex);
  return forge_hooks_slot();
}

// Returns the previous table, which a caller can pass back in to restore it.
ForgeHooks replace_forge_hooks(ForgeHooks hooks) {
  std::unique_lock lock(forge_hooks_mutex);
  std::swap(forge_hooks_slot(), hooks);
  return hooks;
}

// Every family but Fabric gets the Quilt label, so it suits only those two; loader_meta_base
// follows the same rule.
std::string_view loader_label(LoaderFamily family) {
  return family == LoaderFamily::Fabric ? "loaders/fabric" : "loaders/quilt";
}

Error loader_unavailable(LoaderFamily family, std::string_view mc_version) {
  return error::variants::LoaderUnavailable{.loader = std::string(family_key(family)),
                                            .mc_version = std::string(mc_version)};
}

std::string loader_meta_base(LoaderFamily family) {
  return family == LoaderFamily::Fabric ? env_or(kFabricMetaVar, kFabricMetaBase)
                                        : env_or(kQuiltMetaVar, kQuiltMetaBase);
}

// Builds a tuple that compares in version order. "0.20.0-beta.9" becomes (0, 20, 0, false, 9) and
// "0.20.0" becomes (0, 20, 0, true, 0); true exceeds false, so a release ranks above its own
// pre-releases. Numbers compare as numbers, so beta.10 beats beta.9. Missing parts count as 0 and
// a fourth part is ignored.
QuiltVersionKey quilt_version_key(std::string_view version) {
  const std::size_t dash = version.find('-');
  const std::string_view core = version.substr(0, dash);
  const bool release = dash == std::string_view::npos;
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= core.size(); ++i) {
    const std::size_t dot = core.find('.', start);
    parts[i] = quilt_number(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::uint32_t pre = 0;
  if (!release) {
    const std::string_view tail = version.substr(dash + 1);
    const std::size_t last = tail.rfind('.');
    // Only the piece after the last dot counts, so alpha.3 and beta.3 of one version tie and the
    // stable sort keeps their received order.
    pre = quilt_number(last == std::string_view::npos ? tail : tail.substr(last + 1));
  }
  return {parts[0], parts[1], parts[2], release, pre};
}

Result<std::vector<LoaderVersion>> LoaderCache::list(LoaderFamily family,
                                                     const std::string& mc_version) {
  const auto key = std::make_pair(family, mc_version);
  {
    // The lock ends with this block, before any fetching. Callers that miss at the same moment
    // each fetch, and the last to finish overwrites the entry.
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key);
        it != entries_.end() && list_is_fresh(it->second.second, now_()))
      return it->second.first;
  }
  Result<std::vector<LoaderVersion>> rows;
  switch (family) {
    case LoaderFamily::Fabric:
      rows = fabric_rows(mc_version);
      break;
    case LoaderFamily::Quilt:
      rows = quilt_rows(mc_version);
      break;
    case LoaderFamily::Forge:
    case LoaderFamily::NeoForge: {
      const auto list = forge_hooks().list_versions;
      rows = list(mc_version, family == LoaderFamily::NeoForge);
      break;
    }
  }
  if (!rows) return rows;
  if (rows->empty()) return error::fail(loader_unavailable(family, mc_version));
  std::lock_guard lock(mutex_);
  // The clock is read after the fetch, so a slow download does not use up the entry's fresh time.
  entries_[key] = {*rows, now_()};
  return rows;
}

LoaderCache& loader_cache() {
  static LoaderCache cache;
  return cache;
}

Result<std::vector<LoaderVersion>> list_loader_versions(LoaderFamily family,
                                                        const std::string& mc_version) {
  return loader_cache().list(family, mc_version);
}

}  // namespace quarnel::versions
