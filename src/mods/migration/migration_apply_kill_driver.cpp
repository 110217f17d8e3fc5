// Replaces one mod through the migration apply and stops at the step QUARNEL_TEST_TXN_STOP_AT
// names, for the test that kills it there. Arguments: the data root, the instance folder, the old
// jar's SHA-1, and the new jar's file name, SHA-1 and size (already in the jar cache).
#include <cstdio>
#include <string>

#include "mods/migration/migration_apply.hpp"

int main(int argc, char** argv) {
  using namespace quarnel::mods;
  if (argc != 7) return 2;
  ModVersion target;
  target.project_id = "a";
  target.version_id = "a-2";
  target.name = "a 2.0";
  target.version_number = "2.0";
  target.primary_file.filename = argv[4];
  target.primary_file.url = std::string("https://cdn.modrinth.com/data/") + argv[4];
  target.primary_file.sha1 = argv[5];
  target.primary_file.size = std::stod(argv[6]);
  target.primary_file.distribution_allowed = true;
  McMigrationSelections selections;
  selections.replace = {{argv[3], target}};
  const MigrationScope scope{argv[1], argv[2], "inst", nullptr};
  const auto report = apply_migration_actions(scope, resolve_migration_selections(selections));
  std::printf("finished %zu\n", report.outcomes.size());
  return 0;
}
