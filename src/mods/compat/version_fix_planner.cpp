/*
 * Builds a plan for one version conflict in two independent searches. The installed jars are
 * scanned once, their present findings kept as the baseline, and the conflict picked from those;
 * both searches then read that shared state. Each walks catalogue builds, probes a few jars, and
 * returns the first fitting build that breaks nothing else, or failing that the first fitting one
 * together with what it breaks. A side with no answer is empty, while a failed request or download
 * ends the whole plan with an error.
 */
#include "mods/compat/version_fix_planner.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/compat/version_fix.hpp"
#include "mods/compat/version_fix_probe.hpp"
#include "mods/deps/version_range.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::compat {

namespace {

// Each side downloads at most this many builds.
constexpr int kProbesPerSide = 3;

// `dependent` points into the jar list of the Planning it is stored in, so that list must not
// grow, and a copied Planning would still point at the original's jars.
struct Conflict {
  const PreflightJar* dependent = nullptr;
  std::string dep_id;  // normalised
  std::string installed_version;
};

struct Planning {
  std::filesystem::path data_root;
  PreflightFacts facts;
  std::vector<PreflightFinding> baseline;
  Conflict conflict;
};

bool from_catalogue(const PreflightJar& jar) {
  return jar.source && (*jar.source == ModSource::Modrinth || *jar.source == ModSource::Curseforge) &&
         jar.project_id;
}

// Dereferences the source and project id unchecked, so call it only once from_catalogue has
// accepted the jar.
Result<std::vector<ModVersion>> catalogue_builds(const PreflightJar& jar, const PreflightFacts& facts) {
  return platform_for(*jar.source)->versions(*jar.project_id, facts.mc_version, facts.loader);
}

bool fixable(ViolationKind kind) {
  return kind == ViolationKind::VersionOutOfRange || kind == ViolationKind::OptionalOutOfRange ||
         kind == ViolationKind::IncompatibleInstalled;
}

// Expects `dep_id` already normalised. The first match in baseline order wins; a finding without
// an installed version is passed over, since both searches compare against that version.
std::optional<Conflict> find_conflict(const Planning& p, std::string_view dependent_sha1,
                                      const std::string& dep_id) {
  const PreflightFinding* finding = nullptr;
  for (const auto& f : p.baseline) {
    if (fixable(f.kind) && same_sha1(f.dependent_sha1, dependent_sha1) &&
        normalize_mod_id(f.dep_id) == dep_id && f.installed_version) {
      finding = &f;
      break;
    }
  }
  if (!finding) return std::nullopt;
  for (const auto& jar : p.facts.jars)
    if (same_sha1(jar.sha1, dependent_sha1)) return Conflict{&jar, dep_id, *finding->installed_version};
  return std::nullopt;
}

// Counts probes of one side and stops it at the limit.
class ProbeBudget {
 public:
  explicit ProbeBudget(const Planning& p) : p_(p) {}
  bool spent() const { return used_ >= kProbesPerSide; }
  Result<std::optional<PreflightJar>> probe(const ModVersion& build) {
    // Counted before the outcome is known, so a jar that turns out unreadable uses up a probe too.
    ++used_;
    return version_fix_probe_candidates(p_.data_root, build, p_.facts.modern);
  }

 private:
  const Planning& p_;
  int used_ = 0;
};

Result<std::optional<PlannedVersion>> plan_dependent_side(const Planning& p) {
  const PreflightJar& dependent = *p.conflict.dependent;
  if (!from_catalogue(dependent) || !dependent.version_id) return std::optional<PlannedVersion>{};
  auto builds = catalogue_builds(dependent, p.facts);
  if (!builds) return error::fail(std::move(builds.error()));
  std::size_t installed_at = 0;
  while (installed_at < builds->size() && (*builds)[installed_at].version_id != *dependent.version_id)
    ++installed_at;
  // A build missing from the list has no position, and going on would treat every build as newer.
  // Found at index 2, it leaves builds 0 and 1 to try; at index 0, none.
  if (installed_at == builds->size()) return std::optional<PlannedVersion>{};

  std::optional<PlannedVersion> fallback;
  ProbeBudget budget(p);
  for (auto& build : newer_fix_candidates(*builds, installed_at)) {
    if (budget.spent()) break;
    auto jar = budget.probe(build);
    if (!jar) return error::fail(std::move(jar.error()));
    if (!*jar) continue;
    // Undetermined is refused along with Conflict: a build is offered only when its declarations
    // accept the installed provider, or when none of them concerns it any more.
    if (version_fix_dep_check(**jar, p.conflict.dep_id, p.conflict.installed_version, p.facts) !=
        DepCheck::Clear)
      continue;
    auto breaks = version_fix_recheck(p.facts, p.baseline, dependent.sha1, **jar);
    if (breaks.empty()) return std::optional<PlannedVersion>{PlannedVersion{std::move(build), {}}};
    // Only the first build that breaks something is kept; the loop goes on in case a later one
    // breaks nothing.
    if (!fallback) fallback = PlannedVersion{std::move(build), std::move(breaks)};
  }
  return fallback;
}

// The jar returned may merely carry the mod in `jij_provided`; the provider search then replaces
// that outer jar. Disabled jars do not count.
const PreflightJar* find_provider(const PreflightFacts& facts, const std::string& dep_id) {
  for (const auto& jar : facts.jars) {
    if (!jar.enabled) continue;
    for (const auto* list : {&jar.provided, &jar.jij_provided})
      for (const auto& p : *list)
        if (normalize_mod_id(p.mod_id) == dep_id) return &jar;
  }
  return nullptr;
}

ChangeDirection direction(std::string_view offered, std::string_view installed) {
  switch (compare_versions(offered, installed)) {
    case VersionOrder::Less: return ChangeDirection::Downgrade;
    case VersionOrder::Greater: return ChangeDirection::Upgrade;
    // Equal versions have no direction either, so they share Unknown with versions that cannot be
    // compared.
    case VersionOrder::Equal:
    case VersionOrder::Incomparable: break;
  }
  return ChangeDirection::Unknown;
}

Result<std::optional<ProviderChange>> plan_provider_side(const Planning& p) {
  const Conflict& c = p.conflict;
  const PreflightJar* provider = find_provider(p.facts, c.dep_id);
  if (!provider || !from_catalogue(*provider)) return std::optional<ProviderChange>{};
  auto builds = catalogue_builds(*provider, p.facts);
  if (!builds) return error::fail(std::move(builds.error()));

  auto accepts = [&](std::string_view version) {
    return version_fix_dep_check(*c.dependent, c.dep_id, version, p.facts);
  };
  std::optional<ProviderChange> fallback;
  ProbeBudget budget(p);
  for (auto& build : all_fix_candidates(*builds)) {
    // This side tries older builds as well as newer ones, so the installed build may be in the
    // list and has to be skipped.
    if (provider->version_id && *provider->version_id == build.version_id) continue;
    const auto derived = mod_version_from_version_number(build.version_number,
                                                         provider->version_number, c.installed_version);
    // The version read from the catalogue number is only a hint that saves a download: a clear
    // conflict drops the build before the budget is touched, while an undecided or missing hint
    // still leads to a probe, and the version inside the jar has the last word.
    if (derived && accepts(*derived) == DepCheck::Conflict) continue;
    if (budget.spent()) break;
    auto jar = budget.probe(build);
    if (!jar) return error::fail(std::move(jar.error()));
    if (!*jar) continue;
    const auto offered = version_fix_provider_lookup(**jar, c.dep_id, p.facts.loader, p.facts.modern);
    if (!offered || accepts(*offered) != DepCheck::Clear) continue;
    const ChangeDirection way = direction(*offered, c.installed_version);
    auto breaks = version_fix_recheck(p.facts, p.baseline, provider->sha1, **jar);
    if (breaks.empty())
      return std::optional<ProviderChange>{ProviderChange{std::move(build), way, {}}};
    if (!fallback) fallback = ProviderChange{std::move(build), way, std::move(breaks)};
  }
  return fallback;
}

}  // namespace

Result<VersionFixPlan> plan_version_fix(const data_root::DataRoot& root,
                                        std::string_view instance_id,
                                        std::string_view dependent_sha1, std::string_view dep_id) {
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  auto context = load_preflight_context(root, id->str());
  if (!context) return error::fail(std::move(context.error()));
  auto facts = scan_jars_for_preflight(context->instance_dir, context->record.mc_version,
                                       context->record.loader, context->record.loader_version,
                                       context->cache_path);
  if (!facts) return error::fail(std::move(facts.error()));

  // Order matters: the baseline is computed from the facts, and the conflict, looked up in both,
  // points into `p.facts`, so the facts must be in place first.
  Planning p{root.app_dir(), std::move(*facts), {}, {}};
  p.baseline = find_violations(p.facts, enabled_sha1s(p.facts));
  auto conflict = find_conflict(p, dependent_sha1, normalize_mod_id(dep_id));
  // No matching finding is a success with both sides empty, not an error.
  if (!conflict) return VersionFixPlan{};
  p.conflict = std::move(*conflict);

  auto dependent = plan_dependent_side(p);
  if (!dependent) return error::fail(std::move(dependent.error()));
  auto provider = plan_provider_side(p);
  if (!provider) return error::fail(std::move(provider.error()));
  return VersionFixPlan{std::move(*dependent), std::move(*provider)};
}

Result<VersionFixPlan> mods_plan_version_fix(core::App& app, std::string instance_id,
                                             std::string dependent_sha1, std::string dep_id) {
  // Left at background priority: the planner's requests wait behind what the user waits on.
  return plan_version_fix(app.data_root(), instance_id, dependent_sha1, dep_id);
}

void register_version_fix_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_plan_version_fix>(
      "mods_plan_version_fix", ipc::Mode::Async, {"app", "instanceId", "dependentSha1", "depId"},
      " Ways out of one version conflict the pre-flight reported (`dependentSha1` declares\n"
      " `depId` with a range the installed provider misses): a newer build of the dependent that\n"
      " accepts the provider, and a build of the provider the dependent accepts, each with the\n"
      " enabled mods it would newly break. Downloads at most three builds per side into the mod\n"
      " cache and installs nothing; both sides null when nothing fixes it."));
}

}  // namespace quarnel::mods::compat
