#pragma once

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/loader_kind.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "tl/expected.hpp"

// Which Modrinth build a jar is, by its SHA-1, and which builds of its project Modrinth offers
// for a game version and loader: in batches, at most once per jar and target in five minutes,
// one lookup at a time.
namespace quarnel::mods {

struct HashProbe {
  std::map<std::string, ModVersion> current;                  // lower-case SHA-1 → its build
  std::map<std::string, std::vector<ModVersion>> candidates;  // absent: the answer was not exact
};

// No reply or a refusal (the callers count the jars unavailable), or a reply that cannot serve
// (they list each project's builds instead).
enum class HashProbeFailure { Unavailable, Unusable };

using HashProbeClock = std::chrono::steady_clock;

tl::expected<HashProbe, HashProbeFailure> modrinth_versions_by_hashes(
    const std::string& api_base, std::span<const std::string> hashes,
    const std::string& mc_version, instances::LoaderKind loader,
    HashProbeClock::time_point now = HashProbeClock::now());

}  // namespace quarnel::mods
