#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "mods/compat/violations.hpp"
#include "mods/deps/preflight_report.hpp"

// What switching a set of mods on, or off and away, does to the rest of an instance, judged as
// the pre-flight judges, with one safe order to toggle them in.
namespace quarnel::mods::compat {

enum class ToggleDirection { Enable, Disable };

Result<EnableImpact> enable_impact(const PreflightFacts& facts, const Sha1Set& targets);
Result<RemovalImpact> removal_impact(const PreflightFacts& facts, const Sha1Set& targets);

// Positions of `sha1s`, each once: a mod comes on after (or goes off before) the listed mods it
// needs (that need it), save inside a cycle; of those free to go, the earliest first.
std::vector<std::size_t> safe_toggle_order(const PreflightFacts& facts,
                                           const std::vector<std::string>& sha1s,
                                           ToggleDirection direction);
// The ids of a jar's declarations that the loader enforces and that order a toggle.
std::vector<std::string> enforced_requirements(const PreflightFacts& facts, const PreflightJar& jar);

}  // namespace quarnel::mods::compat
