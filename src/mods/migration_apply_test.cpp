// Applying a reviewed migration: the fixed action order, failures kept to their own row, and
// the refusal while the game runs.
#include "mods/migration_apply.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/install_events.hpp"
#include "mods/mod_install_failed.hpp"
#include "mods/mod_installed.hpp"
#include "mods/mod_toggle.hpp"
#include "mods/mod_uninstalled.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "process/game_registry.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using network::test::ScopedEnv;
using txn::test::add_mod;
using txn::test::build_of;
using txn::test::mods_folder;
using txn::test::sha;

// Visits whichever alternative the outcome holds and returns that type's static `tag`, so a mixed
// list of rows can be compared as one vector of strings.
std::string kind_of(const McMigrationRowOutcome& o) {
  return std::visit([](const auto& r) { return std::string(std::decay_t<decltype(r)>::tag); }, o.value);
}

class ApplyMigration : public ::testing::Test {
 protected:
  ApplyMigration()
      : map_(network::kTestHostMapVar, "cdn.modrinth.com=" + server_.base_url()),
        no_seam_("QUARNEL_TEST_FORCE_LINK_FAILURE", std::nullopt) {
    ipc::install_events<ModInstalled, ModUninstalled, ModInstallFailed, ModToggle, ModInstallProgress>();
    // Two downloads are offered, b-2.jar and dep.jar. A build that names another file, such as
    // a-2.jar, finds nothing to fetch and ends as a failed row.
    server_.serve_bytes("/data/b-2.jar", "b 2");
    server_.serve_bytes("/data/dep.jar", "dep");
    // Keeps the event name and drops the payload, so the tests below can count events by kind but
    // say nothing about their content.
    hub_.subscribe([this](std::string_view event, const std::string&) { heard_.emplace_back(event); });
  }

  // Members are built in declaration order. The server has to come before `map_`, whose value
  // contains the server's address, and `dir_` before `inst_`, which is a path inside it.
  testing::HttpFixture server_;
  ScopedEnv map_;
  ScopedEnv no_seam_;
  testing::TempDir dir_;
  fs::path inst_ = dir_.path() / "instances" / "inst";
  ipc::EventHub hub_;
  std::vector<std::string> heard_;
};

// Mixes success and failure across the kinds of action. A failed replacement and an unknown hash
// must each cost one row and leave the actions after them running.
TEST_F(ApplyMigration, ActionsRunInOrderAndAFailureStaysInItsRow) {
  const auto a = add_mod(inst_, "a", "a-1.jar", "a 1");
  const auto b = add_mod(inst_, "b", "b-1.jar", "b 1");
  const auto s = add_mod(inst_, "s", "s.jar", "s");
  const auto t = add_mod(inst_, "t", "t.jar", "t");
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  // The dependency is listed first, yet runs after the replacements; a's build is not served.
  sel.new_dependencies = {build_of("dep", "dep.jar", "dep")};
  sel.replace = {{a.sha1, build_of("a", "a-2.jar", "a 2")}, {b.sha1, build_of("b", "b-2.jar", "b 2")}};
  // Five stranded choices cover a normal disable, keep and remove, plus a disable and a remove for
  // hashes that match no mod in the folder.
  sel.stranded = {{s.sha1, StrandedDisposition::Disable},
                  {k.sha1, StrandedDisposition::Keep},
                  {t.sha1, StrandedDisposition::Remove},
                  {sha("unknown"), StrandedDisposition::Disable},
                  {sha("gone"), StrandedDisposition::Remove}};
  const auto report = apply_migration_actions({dir_.path(), inst_, "inst", &hub_}, resolve_migration_selections(sel));

  std::vector<std::string> kinds;
  for (const auto& o : report.outcomes) kinds.push_back(kind_of(o));
  // Seven rows come from eight choices: two replacements, one dependency and five stranded mods,
  // of which the kept one gives no row. Stranded rows follow the order of the selection.
  EXPECT_EQ(kinds, (std::vector<std::string>{"failed", "replaced", "installed_dependency", "disabled", "removed",
                                             "failed", "removed"}));
  const auto& failed = std::get<McMigrationRowOutcome::Failed>(report.outcomes[0].value);
  EXPECT_EQ(failed.display_name, "a 2.0");
  // The two unknown hashes end differently. Disabling one is ModsNotFound, while removing one
  // counts as removed, and its row shows the hash in place of a name.
  EXPECT_TRUE(std::get<McMigrationRowOutcome::Failed>(report.outcomes[5].value).error.get<v::ModsNotFound>());
  EXPECT_EQ(std::get<McMigrationRowOutcome::Removed>(report.outcomes[6].value).display_name, sha("gone"));
  // The file contents are compared too. a-1.jar survives because its replacement failed, b-1.jar
  // gave way to b-2.jar, t.jar is gone and s.jar was renamed rather than deleted.
  EXPECT_EQ(mods_folder(inst_), (std::map<std::string, std::string>{{"a-1.jar", "a 1"},
                                                                   {"b-2.jar", "b 2"},
                                                                   {"dep.jar", "dep"},
                                                                   {"k.jar", "k"},
                                                                   {"s.jar.disabled", "s"}}));
  // Events do not match rows one to one. Two rows failed but one install failure is announced, and
  // three uninstall events stand against two removed rows.
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-install-failed"), 1);
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-installed"), 2);
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-toggle"), 1);
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-uninstalled"), 3);
  // The old jar of the failed replacement keeps its row.
  EXPECT_EQ(read_installed_registry(inst_)->mods.front(), a);
}

// A kept mod produces neither a row nor an event, so a selection made up of such choices gives an
// empty report.
TEST_F(ApplyMigration, OnlyKeepChoicesDoNothing) {
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  sel.stranded = {{k.sha1, StrandedDisposition::Keep}};
  EXPECT_TRUE(apply_migration_actions({dir_.path(), inst_, "inst", &hub_}, resolve_migration_selections(sel))
                  .outcomes.empty());
  EXPECT_TRUE(heard_.empty());
}

TEST_F(ApplyMigration, RefusedWhileTheGameStartsOrTheIdLeavesTheFolder) {
  ipc::EventHub hub;
  app::App app{data_root::DataRoot(dir_.path()), hub};
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  sel.stranded = {{k.sha1, StrandedDisposition::Remove}};
  ASSERT_TRUE(process::games().begin_start("inst"));
  // The result is held and checked after `end_start`. A failing ASSERT leaves the test at once,
  // and the id would otherwise stay marked as starting for later users of the registry.
  auto busy = mods_apply_mc_migration(app, "inst", sel);
  process::games().end_start("inst");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().get<v::InstanceBusy>()) << busy.error().debug();
  EXPECT_TRUE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
  // This id leads back to the same existing folder, so the refusal has to come from the form of
  // the id and not from a missing instance.
  EXPECT_FALSE(mods_apply_mc_migration(app, "../instances/inst", sel));
  EXPECT_TRUE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
  // The same selection now goes through, which shows that the two refusals depended on the running
  // state and the id, not on the choices.
  auto done = mods_apply_mc_migration(app, "inst", sel);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_FALSE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
}

}  // namespace
}  // namespace quarnel::mods
