#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mods/compat/preflight_facts.hpp"
#include "mods/deps/preflight_report.hpp"

// What the loader would object to at start-up, judged from the pre-flight facts for a set of
// jars that count as enabled.
namespace quarnel::mods::compat {

// SHA-1 texts of registry rows; compared with ASCII letters folded.
using Sha1Set = std::set<std::string>;

struct PreflightFinding {
  ViolationKind kind = ViolationKind::MissingRequired;
  std::string dependent_sha1;
  std::string dependent_name;
  std::string dep_id;  // as declared
  // Range kinds and PlatformMismatch only.
  std::string needed;
  std::optional<std::string> installed_version;
  RangeFamily family = RangeFamily::Maven;
  // RequiredDisabled only.
  std::string provider_sha1;
  friend bool operator==(const PreflightFinding&, const PreflightFinding&) = default;
};

// Without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
// Trimmed, ASCII letters lower-cased, every "-" as "_".
std::string normalize_mod_id(std::string_view id);
bool lookup_provider(const std::unordered_set<std::string>& normalised_ids, std::string_view id);
bool jar_provides(const PreflightJar& jar, std::string_view id);
bool same_sha1(std::string_view a, std::string_view b);
bool holds_sha1(const Sha1Set& set, std::string_view sha1);
// Whether a declaration from `source` counts for the facts' loader and generation.
bool counts_for(const PreflightFacts& facts, const PreflightJar& jar, DescriptorSource source);

// Normalised id → the version the enabled jars provide for it, none when unknown.
using ProviderIndex = std::unordered_map<std::string, std::optional<std::string>>;
ProviderIndex build_provider_index(const PreflightFacts& facts,
                                   const std::vector<const PreflightJar*>& enabled);

std::vector<PreflightFinding> find_violations(const PreflightFacts& facts, const Sha1Set& enabled);

// The report rows.
Sha1Set enabled_sha1s(const PreflightFacts& facts);
std::vector<DepViolation> preflight_violations(const PreflightFacts& facts, const Sha1Set& enabled);

}  // namespace quarnel::mods::compat
