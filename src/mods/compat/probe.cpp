/*
 * Judges installed mods against a target game version and loader. gather_compat_facts first reads
 * each jar for loader fit and declared ranges, then asks the catalogue about mods the jar has not
 * ruled out: Modrinth files by hash in one batch per loader, and what that leaves open per project
 * on a small thread pool. Each question is a ProbeTarget whose answer is written back to its row's
 * CompatFacts. classify then derives one verdict from those facts without further lookups, and
 * compat_status reduces it to a status.
 */
#include "mods/compat/probe.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/compat/jar_scan_cache.hpp"
#include "mods/identity/hash_probe.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/local/probes.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::compat {

namespace fs = std::filesystem;
using instances::LoaderKind;
using local::LoaderFamily;

namespace {

// Upper bound on worker threads, and so on project questions in flight. Three open questions start
// three threads, twenty start six.
constexpr std::size_t kInFlight = 6;

// One catalogue question. Rows that need none get no target, so row keeps the index into the
// result list where the answer belongs.
struct ProbeTarget {
  std::size_t row = 0;
  std::string project_id;
  // Kept apart from jar_sha1, the hash of the file on disk now. When the two differ the file was
  // changed, and registry_version_id no longer tells which version it is.
  std::string registry_sha1;
  std::optional<std::string> jar_sha1;
  std::optional<std::string> registry_version_id;
  // Whether the jar's own ranges already fit; this decides if a batch answer of OtherFilesListed
  // can stand.
  bool declares_fit = false;
  // Differs from the target loader when the mod runs through the connector.
  LoaderKind probe_loader = LoaderKind::Fabric;
  ModSource source = ModSource::Modrinth;
};

// The version is the catalogue's build for the target, which may be newer than the installed file
// even when live is FileListed.
struct Answer {
  LiveAnswer live = LiveAnswer::QueryFailed;
  std::optional<std::string> version;
};

// SHA-1 texts are equal ignoring ASCII case.
bool same_known_sha(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two unknown hashes do not match, so missing data can never pass for the same file.
  return a && b && a->size() == b->size() && util::ascii_iequals(*a, *b);
}

bool has(const local::JarMeta& meta, LoaderFamily f) {
  return std::find(meta.families.begin(), meta.families.end(), f) != meta.families.end();
}

// Checks the jar's loader family first, then whether it has a descriptor for the exact loader. A
// jar with no known family fits, as nothing speaks against it. Example: a Fabric-only jar on
// NeoForge lacks the Forge family, so it is ViaConnector with the connector installed and Mismatch
// without it.
LoaderFit loader_fit(const local::JarMeta& meta, LoaderKind target, const std::string& mc,
                     bool connector) {
  if (target == LoaderKind::Vanilla || meta.families.empty()) return LoaderFit::Fits;
  const bool forge_side = target == LoaderKind::Forge || target == LoaderKind::NeoForge;
  const LoaderFamily expected = forge_side ? LoaderFamily::Forge : LoaderFamily::Fabric;
  const LoaderFit fallback =
      forge_side && connector && has(meta, LoaderFamily::Fabric) ? LoaderFit::ViaConnector
                                                                 : LoaderFit::Mismatch;
  if (!has(meta, expected)) return fallback;
  // With a matching family but none of these descriptors there is nothing finer to check, so the
  // family decides.
  if (!meta.has_fabric_json && !meta.has_quilt_json && !meta.has_forge_toml &&
      !meta.has_neoforge_toml && !meta.has_mcmod_info)
    return LoaderFit::Fits;
  bool fits = false;
  switch (target) {
    case LoaderKind::Fabric: fits = meta.has_fabric_json; break;
    // Quilt takes Fabric jars, but not the reverse: a jar with only a Quilt descriptor fails the
    // Fabric case above.
    case LoaderKind::Quilt: fits = meta.has_fabric_json || meta.has_quilt_json; break;
    case LoaderKind::Forge: fits = meta.has_forge_toml || meta.has_mcmod_info; break;
    case LoaderKind::NeoForge:
      // A Forge descriptor serves NeoForge only for game versions that neoforge_accepts_forge_jars
      // admits.
      fits = meta.has_neoforge_toml ||
             (meta.has_forge_toml && local::neoforge_accepts_forge_jars(mc));
      break;
    case LoaderKind::Vanilla: fits = true; break;
  }
  // A jar built for both families can fail the Forge-side descriptor check and still run through
  // the connector as a Fabric mod.
  return fits ? LoaderFit::Fits : fallback;
}

// Matches by the registry's hash and not by file name, so a renamed pack file still belongs to the
// pack. Pack files outside mods/ are ignored.
bool pack_owned(const InstalledMod& row, const std::optional<PackOrigin>& origin) {
  if (!origin) return false;
  return std::any_of(origin->files.begin(), origin->files.end(), [&](const PackOriginFile& f) {
    return f.install_path.starts_with("mods/") && util::ascii_iequals(f.sha1, row.sha1);
  });
}

// Exact membership in both lists; a listing for 1.20 does not serve 1.20.1.
bool version_serves(const ModVersion& v, const std::string& mc, LoaderKind loader) {
  return std::find(v.mc_versions.begin(), v.mc_versions.end(), mc) != v.mc_versions.end() &&
         std::find(v.loaders.begin(), v.loaders.end(), loader) != v.loaders.end();
}

// Decided, or none to ask the project instead.
std::optional<Answer> classify_hash_answer(const ProbeTarget& t, const ModVersion* own,
                                           const std::vector<ModVersion>& builds,
                                           const std::string& mc, LoaderKind loader) {
  // The hash must lead to the project the registry names. A file known under another project says
  // nothing about this one.
  if (!t.jar_sha1 || !own || own->project_id != t.project_id) return std::nullopt;
  auto build = std::find_if(builds.begin(), builds.end(),
                            [&](const ModVersion& b) { return b.project_id == t.project_id; });
  if (build != builds.end()) {
    if (!version_serves(*build, mc, loader)) return std::nullopt;
    // The registry's version id counts as proof only while the file is still the one recorded.
    const bool unchanged = same_known_sha(t.jar_sha1, std::optional<std::string>(t.registry_sha1));
    // The id check also covers a file that is not its version's primary one, which the hash
    // comparison alone would miss.
    auto listed = [&](const ModVersion& v) {
      return same_known_sha(t.jar_sha1, v.primary_file.sha1) ||
             (unchanged && t.registry_version_id == v.version_id);
    };
    // Either the installed version or the offered build may list the file. With version 1.0
    // holding this file and serving the target and 2.0 offered as the build, the answer is
    // FileListed with 2.0 available.
    if ((version_serves(*own, mc, loader) && listed(*own)) || listed(*build))
      return Answer{LiveAnswer::FileListed, build->version_number};
    return Answer{LiveAnswer::OtherFilesListed, build->version_number};
  }
  const bool own_lists = std::find(own->mc_versions.begin(), own->mc_versions.end(), mc) !=
                             own->mc_versions.end() &&
                         std::find(own->loaders.begin(), own->loaders.end(), loader) !=
                             own->loaders.end();
  // The installed version claims the target yet no build came back. The replies disagree, so the
  // project's own list has to settle it.
  if (own_lists) return std::nullopt;
  return Answer{LiveAnswer::NothingListed, std::nullopt};
}

// Takes the first entry as the newest and reports its number whichever entry matches the file. An
// empty list is a real answer, NothingListed, unlike a failed query.
Answer classify_project_versions(const ProbeTarget& t, const Result<std::vector<ModVersion>>& got) {
  if (!got) return {LiveAnswer::QueryFailed, std::nullopt};
  if (got->empty()) return {LiveAnswer::NothingListed, std::nullopt};
  const std::optional<std::string> newest = got->front().version_number;
  // Without a hash of the file on disk nothing can show that it is among those listed, so the
  // weaker answer is given.
  if (!t.jar_sha1) return {LiveAnswer::OtherFilesListed, newest};
  const bool unchanged = same_known_sha(t.jar_sha1, std::optional<std::string>(t.registry_sha1));
  for (const auto& v : *got) {
    if (same_known_sha(t.jar_sha1, v.primary_file.sha1) ||
        (unchanged && t.registry_version_id == v.version_id))
      return {LiveAnswer::FileListed, newest};
  }
  return {LiveAnswer::OtherFilesListed, newest};
}

}  // namespace

// Reads jars and sends batches on the calling thread; only per-project questions use workers, all
// joined before the return. The progress sink may therefore be called from a worker thread, but
// never by two at once.
std::vector<CompatFacts> gather_compat_facts(const fs::path& instance_dir,
                                             const std::vector<InstalledMod>& rows,
                                             const std::string& mc, LoaderKind loader,
                                             const std::optional<std::string>& loader_version,
                                             const std::optional<PackOrigin>& origin,
                                             const std::optional<fs::path>& cache_path,
                                             const ProgressSink& progress) {
  const fs::path folder = mods_dir(instance_dir);
  const Platform platform{mc, loader, loader_version, local::mc_is_1_13_or_later(mc)};
  const bool connector = local::connector_installed(rows, folder);
  JarScanPass pass = open_jar_scan_pass(cache_path);

  std::vector<CompatFacts> out;
  std::vector<ProbeTarget> targets;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const InstalledMod& row = rows[i];
    const auto jar_sha1 = jar_content_sha1(folder, row);
    const auto facts = compat_jar_facts(pass, row, folder, jar_sha1);
    CompatFacts f;
    // Pack ownership wins over a catalogue identity, so these mods are never asked about even when
    // a project id is known.
    if (pack_owned(row, origin)) f.identity.kind = ProbeIdentity::Kind::PackOwned;
    else if (row.source && row.project_id)
      f.identity = {ProbeIdentity::Kind::Platform, *row.source, *row.project_id};
    if (facts) {
      f.has_facts = true;
      f.loader_fit = loader_fit(facts->first, loader, mc, connector);
      f.platform = platform_verdict(facts->second, platform);
      f.bounded_fit = declares_bounded_mc_fit(facts->second, platform);
      for (const auto& d : facts->second.platform) {
        if (d.dep_id == "minecraft") {
          f.declared_mc_range = d.range;
          break;
        }
      }
    }
    // A jar that already rules itself out needs no question. An unreadable jar keeps the defaults
    // Fits and Unknown and is still asked about, which can fill available_version although
    // classify will report it as Unreadable.
    if (loader != LoaderKind::Vanilla && f.loader_fit != LoaderFit::Mismatch &&
        f.platform.kind != PlatformVerdict::Kind::Violated &&
        f.identity.kind == ProbeIdentity::Kind::Platform) {
      ProbeTarget t;
      t.row = i;
      t.project_id = f.identity.project_id;
      t.registry_sha1 = row.sha1;
      t.jar_sha1 = jar_sha1;
      t.registry_version_id = row.version_id;
      t.declares_fit = f.platform.kind == PlatformVerdict::Kind::Fits;
      t.source = f.identity.source;
      t.probe_loader = loader;
      // The jar is a Fabric or Quilt build, so its builds are listed under that loader, not under
      // the Forge-side target. ViaConnector is set only when facts exist, so reading them here is
      // valid.
      if (f.loader_fit == LoaderFit::ViaConnector)
        t.probe_loader = facts->first.has_quilt_json && !facts->first.has_fabric_json
                             ? LoaderKind::Quilt
                             : LoaderKind::Fabric;
      targets.push_back(std::move(t));
    }
    out.push_back(std::move(f));
  }
  save_jar_scan_cache(std::move(pass));

  const auto total = static_cast<std::uint32_t>(targets.size());
  std::uint32_t done = 0;
  auto tick = [&] {
    if (total > 0 && progress) progress({MigrationPlanPhase::CheckingInstalled, done, total});
  };
  tick();
  std::vector<std::optional<Answer>> answers(targets.size());
  std::vector<std::size_t> per_project;
  std::vector<std::pair<LoaderKind, std::vector<std::size_t>>> groups;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    // The batch query needs a file hash and serves Modrinth only; other targets go straight to the
    // project question.
    if (targets[t].source != ModSource::Modrinth || !targets[t].jar_sha1) {
      per_project.push_back(t);
      continue;
    }
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const auto& grp) { return grp.first == targets[t].probe_loader; });
    if (g == groups.end()) groups.push_back({targets[t].probe_loader, {t}});
    else g->second.push_back(t);
  }
  // A Forge target with the connector can give up to three groups: Forge, Fabric and Quilt.
  for (const auto& [group_loader, members] : groups) {
    std::vector<std::string> hashes;
    for (std::size_t t : members) hashes.push_back(*targets[t].jar_sha1);
    auto got = modrinth_versions_by_hashes(std::string(kModrinthApi), hashes, mc, group_loader);
    if (!got) {
      for (std::size_t t : members) {
        // Only an Unusable reply is retried project by project; after other failures the whole
        // group is settled as QueryFailed.
        if (got.error() == HashProbeFailure::Unusable) {
          per_project.push_back(t);
        } else {
          answers[t] = Answer{LiveAnswer::QueryFailed, std::nullopt};
          ++done;
        }
      }
      continue;
    }
    for (std::size_t t : members) {
      // Replies are looked up by lower-case hash, so a registry or file hash in capitals must be
      // folded first.
      const std::string key = util::ascii_lower(*targets[t].jar_sha1);
      auto own = got->current.find(key);
      auto builds = got->candidates.find(key);
      if (own == got->current.end() || builds == got->candidates.end()) {
        per_project.push_back(t);
        continue;
      }
      auto answer = classify_hash_answer(targets[t], &own->second, builds->second, mc, group_loader);
      // For a jar whose ranges fit, classify confirms it whichever file is listed, so
      // OtherFilesListed can stand. Otherwise it would decide the verdict, and the full version
      // list is checked for this file first.
      if (!answer || (answer->live == LiveAnswer::OtherFilesListed && !targets[t].declares_fit)) {
        per_project.push_back(t);
        continue;
      }
      answers[t] = std::move(answer);
      ++done;
    }
  }
  if (done > 0) tick();

  // Per-project questions, at most six at a time; answers are taken as they finish.
  std::mutex m;
  // Hands each index to exactly one worker; a worker that draws one past the end stops.
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (;;) {
      const std::size_t at = next.fetch_add(1);
      if (at >= per_project.size()) return;
      const ProbeTarget& t = targets[per_project[at]];
      // Asked outside the lock; holding it here would make the workers take turns.
      const auto got = cached_versions(VersionKey{t.source, t.project_id, mc, t.probe_loader});
      Answer answer = classify_project_versions(t, got);
      // Guards answers, done and the progress call together, so reported counts never go
      // backwards.
      std::lock_guard lock(m);
      answers[per_project[at]] = std::move(answer);
      ++done;
      tick();
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < std::min(kInFlight, per_project.size()); ++i) pool.emplace_back(worker);
  for (auto& th : pool) th.join();

  for (std::size_t t = 0; t < targets.size(); ++t) {
    const Answer a = answers[t].value_or(Answer{LiveAnswer::QueryFailed, std::nullopt});
    out[targets[t].row].live = a.live;
    out[targets[t].row].available_version = a.version;
  }
  return out;
}

// The order of the checks is the rule: the jar's own contradictions come first, then the
// catalogue's silence, then the jar's declared fit, then the live answer.
ModPlatformClass classify(const CompatFacts& f) {
  using K = ModPlatformClass::Kind;
  auto unjudged = [](UnjudgedReason r) { return ModPlatformClass{K::Unjudged, r}; };
  if (!f.has_facts) return unjudged(UnjudgedReason::Unreadable);
  if (f.loader_fit == LoaderFit::Mismatch) return {K::LoaderMismatch};
  if (f.platform.kind == PlatformVerdict::Kind::Violated) return {K::PlatformMismatch};
  // An empty listing outweighs a declared fit unless declares_bounded_mc_fit held for the jar.
  if (f.live == LiveAnswer::NothingListed && !f.bounded_fit) return {K::NoBuild};
  // A declared fit is enough even if the catalogue could not be reached or lists other files.
  if (f.platform.kind == PlatformVerdict::Kind::Fits) return {K::Confirmed};
  switch (f.live) {
    case LiveAnswer::FileListed: return {K::Confirmed};
    case LiveAnswer::OtherFilesListed: return unjudged(UnjudgedReason::FileNotListed);
    case LiveAnswer::NothingListed: return {K::NoBuild};
    case LiveAnswer::QueryFailed: return unjudged(UnjudgedReason::PlatformUnavailable);
    case LiveAnswer::NotAsked: break;
  }
  switch (f.identity.kind) {
    case ProbeIdentity::Kind::PackOwned: return unjudged(UnjudgedReason::PackOwned);
    case ProbeIdentity::Kind::NoIdentity: return unjudged(UnjudgedReason::NoModPage);
    case ProbeIdentity::Kind::Platform: break;
  }
  // An identified mod that was neither ruled out nor asked about means the target was Vanilla.
  return unjudged(UnjudgedReason::NoLoader);
}

// Only NoBuild becomes Incompatible. Loader and platform mismatches share Unknown with the
// unjudged mods.
ModCompatStatus compat_status(const ModPlatformClass& cls,
                              const std::optional<std::string>& available_version) {
  switch (cls.kind) {
    case ModPlatformClass::Kind::Confirmed:
      return {ModCompatStatus::Compatible{available_version}};
    case ModPlatformClass::Kind::NoBuild: return {ModCompatStatus::Incompatible{}};
    default: return {ModCompatStatus::Unknown{}};
  }
}

}  // namespace quarnel::mods::compat
