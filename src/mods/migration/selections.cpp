/*
 * Flattens the three lists of a selection into one list of actions, copying each hash and build so
 * that the result does not refer back to the selection.
 */
#include "mods/migration/selections.hpp"

namespace quarnel::mods::migration {

std::vector<MigrationAction> resolve_migration_selections(const McMigrationSelections& s) {
  std::vector<MigrationAction> out;
  // An upper bound: 2 replacements, 1 dependency and 3 stranded rows, one of them Keep, reserve 6
  // places and fill 5.
  out.reserve(s.replace.size() + s.new_dependencies.size() + s.stranded.size());
  for (const auto& r : s.replace) out.push_back({MigrationAction::Replace{r.old_sha1, r.target}});
  for (const auto& d : s.new_dependencies) out.push_back({MigrationAction::InstallDependency{d}});
  for (const auto& st : s.stranded) {
    switch (st.disposition) {
      case StrandedDisposition::Disable: out.push_back({MigrationAction::Disable{st.sha1}}); break;
      case StrandedDisposition::Remove: out.push_back({MigrationAction::Remove{st.sha1}}); break;
      case StrandedDisposition::Keep: break;
    }
  }
  return out;
}

}  // namespace quarnel::mods::migration
