#pragma once

#include <string>
#include <variant>
#include <vector>

#include "mods/catalogues/mod_version.hpp"
#include "mods/migration/migration_selections.hpp"

// The user's selections turned into the actions an apply runs, in the order it runs them.
namespace quarnel::mods::migration {

struct MigrationAction {
  struct Replace {
    std::string old_sha1;
    ModVersion target;
  };
  struct InstallDependency {
    ModVersion target;
  };
  struct Disable {
    std::string sha1;
  };
  struct Remove {
    std::string sha1;
  };
  std::variant<Replace, InstallDependency, Disable, Remove> value;
};

// Replacements first, then new dependencies, then the stranded choices in their order, so a
// dependency lands after what needs it whatever order the user chose in; "keep" makes no
// action, and nothing is deduplicated.
std::vector<MigrationAction> resolve_migration_selections(const McMigrationSelections& selections);

}  // namespace quarnel::mods::migration
