#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mods/catalogues/mod_version.hpp"
#include "mods/compat/probe.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/migration/migration_plan.hpp"

// Where each enabled mod lands in a migration plan, and which projects the chosen replacements
// would newly pull in. Pure: everything was gathered before.
namespace quarnel::mods::migration {

// The catalogue's builds of a violated mod's project for the instance's platform, newest first.
struct Replacement {
  enum class State { NotAsked, Failed, Listed } state = State::NotAsked;
  std::vector<ModVersion> builds;  // Listed only
};

// One enabled installed mod: its registry row's SHA-1 and name, what the compatibility pass
// found about its jar and page, and the replacement answer.
struct MigrationItem {
  std::string sha1;
  std::string name;
  compat::CompatFacts facts;
  Replacement replacement;
};

// The loader would refuse the jar: another loader family, or its own ranges rule it out.
bool is_violated(const compat::CompatFacts& facts);

// Fills every list but `new_dependencies`, each in item order; every item lands in one row.
McMigrationPlan classify_migration(std::vector<MigrationItem> items);

// A replaceable row's name and the required builds its target needs, in catalogue order.
using DependencyNeed = std::pair<std::string, std::vector<ModVersion>>;

// The projects no enabled jar of the instance stands for, each once, where first met.
std::vector<NewDependencyRow> collect_new_dependencies(const std::vector<DependencyNeed>& needs,
                                                       const std::set<ProjectIdKey>& installed);

}  // namespace quarnel::mods::migration
