/*
 * Chooses dependency builds and compares mod ids with catalogue names, through free functions that
 * keep no state between calls. resolve_direct_deps walks the links of one build: the own callback
 * turns a link into a project id and a pin, builds_of turns that id into candidate builds, and
 * select_dep_version returns an index into them with the reason for the choice. Nothing here sorts
 * the candidates, so index 0 is the newest only when the caller supplies them newest first. The
 * text functions serve a search by mod id: they make the terms and slugs to try and the keys a hit
 * is checked against.
 */
#include "mods/deps/dep_select.hpp"

#include <algorithm>

#include "mods/deps/version_range.hpp"
#include "mods/deps/word_segment.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

std::optional<std::pair<std::size_t, SelectionReason>> select_dep_version(
    std::span<const ModVersion> versions, const std::optional<std::string>& pinned_version_id,
    const std::optional<DepRange>& range) {
  if (versions.empty()) return std::nullopt;
  if (pinned_version_id) {
    for (std::size_t i = 0; i < versions.size(); ++i) {
      if (versions[i].version_id == *pinned_version_id)
        return std::pair{i, SelectionReason::PinHonored};
    }
  }
  const auto fallback = pinned_version_id ? SelectionReason::FellBackFromPin
                                          : SelectionReason::NewestNoPin;
  if (range) {
    std::vector<std::string> numbers;
    numbers.reserve(versions.size());
    for (const auto& v : versions) numbers.push_back(v.version_number);
    // The results index into numbers, which is filled one for one from versions, so they are valid
    // for versions as well.
    const auto fits = filter_satisfying(numbers, range->text, range->family);
    if (!fits.empty()) {
      const std::size_t k = fits.front();
      if (pinned_version_id) return std::pair{k, SelectionReason::FellBackFromPin};
      // Index 0 is also the pick without a range, so the range is given as the reason only when it
      // moved the pick: for 3.0, 2.0, 1.0 and [1.0,2.5), k is 1 and the reason is
      // RangeConstrained.
      return std::pair{k, k == 0 ? SelectionReason::NewestNoPin : SelectionReason::RangeConstrained};
    }
  }
  return std::pair{std::size_t{0}, fallback};
}

namespace {

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

std::string snake_key(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (ascii_alnum(c)) {
      // The separator waits until another letter or digit follows, and is dropped while the output
      // is empty, so neither end gets a "_": "--Cloth--Config!!" becomes "cloth_config".
      if (gap && !out.empty()) out.push_back('_');
      gap = false;
      out.push_back(util::ascii_lower(c));
    } else {
      gap = true;
    }
  }
  return out;
}

std::string name_key(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (ascii_alnum(c)) out.push_back(util::ascii_lower(c));
  return out;
}

bool names_match(std::string_view mod_id, const std::optional<std::string>& slug,
                 std::string_view title) {
  const auto k1 = snake_key(mod_id);
  // An empty key would be found inside any string, so an id without a single ASCII letter or digit
  // has to stop here.
  if (k1.empty()) return false;
  if (slug && snake_key(*slug).find(k1) != std::string::npos) return true;
  if (snake_key(title).find(k1) != std::string::npos) return true;
  // The second attempt ignores separators altogether: "ftblibrary" is not inside "ftb_library",
  // but it is inside "ftblibrary".
  const auto k2 = name_key(mod_id);
  if (k2.empty()) return false;
  if (slug && name_key(*slug).find(k2) != std::string::npos) return true;
  return name_key(title).find(k2) != std::string::npos;
}

std::vector<std::string> mod_id_search_terms(std::string_view mod_id) {
  std::vector<std::string> terms{std::string(mod_id)};
  if (auto split = word_segment(mod_id); split && *split != mod_id) terms.push_back(*split);
  return terms;
}

std::vector<std::string> slug_guesses(std::string_view mod_id) {
  std::string g(trim_space(mod_id));
  for (auto& c : g) c = util::ascii_lower(c);
  if (g.empty()) return {};
  std::vector<std::string> out{g};
  auto dashed = g;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  auto snaked = g;
  std::replace(snaked.begin(), snaked.end(), '-', '_');
  // A variant equal to an earlier guess is left out, so "sodium" gives one slug while "a-b_c"
  // gives three.
  for (auto* s : {&dashed, &snaked})
    if (std::find(out.begin(), out.end(), *s) == out.end()) out.push_back(std::move(*s));
  return out;
}

std::optional<OwnDependency> own_dependency(ModSource catalogue, const DepProjectRef& ref) {
  if (catalogue == ModSource::Modrinth)
    if (const auto* own = std::get_if<DepProjectRef::Modrinth>(&ref.value))
      return OwnDependency{own->project_id, own->version_id};
  if (catalogue == ModSource::Curseforge)
    if (const auto* own = std::get_if<DepProjectRef::Curseforge>(&ref.value)) {
      std::optional<std::string> pin;
      if (own->file_id) pin = std::to_string(*own->file_id);
      return OwnDependency{std::to_string(own->mod_id), std::move(pin)};
    }
  return std::nullopt;
}

Result<ResolvedDeps> resolve_direct_deps(
    const ModVersion& build, const std::function<std::optional<OwnDependency>(const DepProjectRef&)>& own,
    const std::function<Result<std::vector<ModVersion>>(const std::string&)>& builds_of) {
  ResolvedDeps out;
  for (const auto& link : build.deps) {
    if (link.kind == DepKind::Embedded) continue;
    if (link.kind == DepKind::Incompatible) {
      out.incompatible.push_back(link.project_ref);
      continue;
    }
    const bool required = link.kind == DepKind::Required;
    const auto dependency = own(link.project_ref);
    if (!dependency) {
      if (required) out.unresolvable.push_back(link.project_ref);
      continue;
    }
    auto candidates = builds_of(dependency->project_id);
    if (!candidates) return error::fail(std::move(candidates.error()));
    // No range is passed, so the pick is the pinned build or the first candidate. An empty list
    // gives no pick, which is reported only for a required link.
    const auto pick = select_dep_version(*candidates, dependency->pin);
    if (!pick) {
      if (required) out.unresolvable.push_back(link.project_ref);
      continue;
    }
    ResolvedDep dep{.project_ref = link.project_ref,
                    .version = std::move((*candidates)[pick->first]),
                    .selection_reason = pick->second};
    (required ? out.required : out.optional).push_back(std::move(dep));
  }
  return out;
}

}  // namespace quarnel::mods
