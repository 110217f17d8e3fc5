// Applying a reviewed migration: the fixed action order, failures kept to their own row, and
// the refusal while the game runs.
#include "mods/migration/migration_apply.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "ipc/invoke.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/mod_toggle.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "process/game_registry.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
namespace journal = instances::journal;
using network::test::ScopedEnv;
using txn::test::add_mod;
using txn::test::build_of;
using txn::test::mods_folder;
using txn::test::sha;

// Reads the static tag of whichever alternative is held, so that a whole run can be compared as a
// list of strings.
std::string kind_of(const McMigrationRowOutcome& o) {
  return std::visit([](const auto& r) { return std::string(std::decay_t<decltype(r)>::tag); }, o.value);
}

// Fixture with a local server in place of both Modrinth hosts, a temporary data root holding one
// instance path, and a hub whose event names are recorded.
class ApplyMigration : public ::testing::Test {
 protected:
  ApplyMigration()
      : map_(network::kTestHostMapVar,
             "cdn.modrinth.com=" + server_.base_url() + ",api.modrinth.com=" + server_.base_url()),
        no_seam_("QUARNEL_TEST_FORCE_LINK_FAILURE", std::nullopt) {
    ipc::install_events<ModInstalled, ModUninstalled, ModInstallFailed, ModToggle, ModInstallProgress>();
    // Only these three builds can be downloaded. A test gets a failing install by asking for a jar
    // that isn't served, such as a-2.jar or x.jar.
    server_.serve_bytes("/data/b-2.jar", "b 2");
    server_.serve_bytes("/data/c-2.jar", "c 2");
    server_.serve_bytes("/data/dep.jar", "dep");
    // Keeps the event's name and ignores its payload, so the tests count events by kind.
    hub_.subscribe([this](std::string_view event, const std::string&) { heard_.emplace_back(event); });
  }

  // Must stay above map_: members are built in declaration order, and the host map is made from
  // this server's address.
  testing::HttpFixture server_;
  ScopedEnv map_;
  ScopedEnv no_seam_;
  // Must stay above inst_, whose initializer reads this path.
  testing::TempDir dir_;
  fs::path inst_ = dir_.path() / "instances" / "inst";
  ipc::EventHub hub_;
  std::vector<std::string> heard_;
};

// One call with every kind of choice, a build that can't be downloaded and two SHA-1s without a
// row, checked through the outcomes, the folder, the events, the journal and the stored report.
TEST_F(ApplyMigration, ActionsRunInOrderAndAFailureStaysInItsRow) {
  const auto a = add_mod(inst_, "a", "a-1.jar", "a 1");
  const auto b = add_mod(inst_, "b", "b-1.jar", "b 1");
  const auto c = add_mod(inst_, "c", "c-1.jar", "c 1");
  const auto s = add_mod(inst_, "s", "s.jar", "s");
  const auto t = add_mod(inst_, "t", "t.jar", "t");
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  // The dependency is listed first, yet runs after the replacements; a's build is not served.
  sel.new_dependencies = {build_of("dep", "dep.jar", "dep")};
  // The failing build sits between two good ones, so c proves that the run goes on after a's
  // failure.
  sel.replace = {{b.sha1, build_of("b", "b-2.jar", "b 2")},
                 {a.sha1, build_of("a", "a-2.jar", "a 2")},
                 {c.sha1, build_of("c", "c-2.jar", "c 2")}};
  // Keep resolves to no action, so the nine selections of this test give eight outcomes. The last
  // two entries name jars that were never installed.
  sel.stranded = {{s.sha1, StrandedDisposition::Disable},
                  {k.sha1, StrandedDisposition::Keep},
                  {t.sha1, StrandedDisposition::Remove},
                  {sha("unknown"), StrandedDisposition::Disable},
                  {sha("gone"), StrandedDisposition::Remove}};
  // No summary cache is given, so the installed rows keep the builds' own names, such as b 2.0.
  const auto report = apply_migration_actions({dir_.path(), inst_, "inst", &hub_}, resolve_migration_selections(sel));

  std::vector<std::string> kinds;
  for (const auto& o : report.outcomes) kinds.push_back(kind_of(o));
  // Replacements in their listed order, then the dependency, then the stranded choices in theirs,
  // with k missing because it was kept.
  EXPECT_EQ(kinds, (std::vector<std::string>{"replaced", "failed", "replaced", "installed_dependency", "disabled",
                                             "removed", "failed", "removed"}));
  const auto& replaced = std::get<McMigrationRowOutcome::Replaced>(report.outcomes[0].value);
  EXPECT_EQ(replaced.old_sha1, b.sha1);
  EXPECT_EQ(replaced.new_sha1, sha("b 2"));
  const auto& failed = std::get<McMigrationRowOutcome::Failed>(report.outcomes[1].value);
  // A failed replacement is named after the build that was wanted, not after the jar still
  // installed.
  EXPECT_EQ(failed.display_name, "a 2.0");
  // Disabling a SHA-1 without a row is an error, whereas removing one counts as done; the next
  // line shows that the SHA-1 then serves as its name.
  EXPECT_TRUE(std::get<McMigrationRowOutcome::Failed>(report.outcomes[6].value).error.get<v::ModsNotFound>());
  EXPECT_EQ(std::get<McMigrationRowOutcome::Removed>(report.outcomes[7].value).display_name, sha("gone"));
  // The old jar a-1.jar survives its failed replacement, b-1.jar, c-1.jar and t.jar are gone, and
  // s.jar keeps its bytes under the disabled suffix.
  EXPECT_EQ(mods_folder(inst_), (std::map<std::string, std::string>{{"a-1.jar", "a 1"},
                                                                   {"b-2.jar", "b 2"},
                                                                   {"c-2.jar", "c 2"},
                                                                   {"dep.jar", "dep"},
                                                                   {"k.jar", "k"},
                                                                   {"s.jar.disabled", "s"}}));
  // Just a's failed replacement is announced. The failed disable shows up in its outcome row
  // alone.
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-install-failed"), 1);
  // One each for b, c and the dependency.
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-installed"), 3);
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-toggle"), 1);
  // Two come from the replaced jars b and c, one from t, and one from the removal of the SHA-1
  // that had no row: 2 + 1 + 1 = 4.
  EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "mod-uninstalled"), 4);
  // The old jar of the failed replacement keeps its row.
  EXPECT_EQ(read_installed_registry(inst_)->mods.front(), a);

  // The stranded rows are journalled at once; the installs after the last action, all linked
  // to the one report of the call.
  auto entries = journal::journal_read(inst_, 50);
  ASSERT_TRUE(entries);
  // The journal is read newest first, so it is turned round to compare in the order of writing.
  std::reverse(entries->begin(), entries->end());
  using Row = std::tuple<journal::ContentAction, std::string, std::optional<std::string>, std::optional<std::string>,
                         std::optional<std::string>>;
  std::vector<Row> rows;
  for (const auto& e : *entries) {
    const auto& row = std::get<journal::JournalEvent::Content>(e.event.value);
    EXPECT_FALSE(row.affected);
    rows.emplace_back(row.action, row.subject, row.from_version, row.to_version, row.report_id);
  }
  // Checked before rows[2] is read below. Of the eight outcomes, the two failures and the removal
  // without a row leave no entry, which makes five.
  ASSERT_EQ(rows.size(), 5u);
  // The id is made during the run, so it can't be written out here. It is taken from the first
  // install entry and then expected in the other two.
  const auto task_id = std::get<4>(rows[2]);
  ASSERT_TRUE(task_id);
  using A = journal::ContentAction;
  // Although their actions ran last, the two stranded rows come first, because the install entries
  // wait for the report. They carry no report id.
  EXPECT_EQ(rows, (std::vector<Row>{{A::ModDisabled, "s", "1.0", std::nullopt, std::nullopt},
                                    {A::ModRemoved, "t", "1.0", std::nullopt, std::nullopt},
                                    {A::ModUpdated, "b 2.0", "1.0", "2.0", task_id},
                                    {A::ModUpdated, "c 2.0", "1.0", "2.0", task_id},
                                    {A::ModInstalled, "dep 2.0", std::nullopt, std::nullopt, task_id}}));
  // The report holds the jars that arrived, in action order, and nothing for a.
  const auto stored = instances::read_report(inst_, *util::SafeName::from(*task_id));
  ASSERT_TRUE(stored && *stored);
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>> details;
  for (const auto& d : (*stored)->details) details.emplace_back(d.name, d.install_path, d.host, d.sha1);
  // The host is the one in the build's own address, even though the bytes came from the local
  // server.
  EXPECT_EQ(details, (decltype(details){{"b 2.0", "mods/b-2.jar", "cdn.modrinth.com", sha("b 2")},
                                        {"c 2.0", "mods/c-2.jar", "cdn.modrinth.com", sha("c 2")},
                                        {"dep 2.0", "mods/dep.jar", "cdn.modrinth.com", sha("dep")}}));
}

// The rows a migration installs are named by their projects' titles, asked in one batch; a
// project the answer leaves out, or a failed batch, keeps the build's own name.
TEST_F(ApplyMigration, InstalledRowsTakeTheirProjectsTitles) {
  // A project object for the batch reply. The cases vary just the id, which doubles as the slug,
  // and the title.
  const auto project = [](const std::string& id, const std::string& title) {
    return nlohmann::json{{"id", id}, {"slug", id}, {"title", title}, {"description", ""},
                          {"body", ""}, {"icon_url", nullptr}, {"downloads", 1},
                          {"source_url", nullptr}, {"wiki_url", nullptr}, {"team", "t"}};
  };
  // One server answer and the row names it should lead to.
  struct Case {
    const char* name;
    nlohmann::json projects;
    int status;
    std::map<std::string, std::string> rows;  // file name -> row name
  };
  const Case cases[] = {
      {"both titled", nlohmann::json::array({project("b", "Bee"), project("dep", "Dep Lib")}), 200,
       {{"b-2.jar", "Bee"}, {"dep.jar", "Dep Lib"}}},
      {"dep left out", nlohmann::json::array({project("b", "Bee")}), 200,
       {{"b-2.jar", "Bee"}, {"dep.jar", "dep 2.0"}}},
      {"batch fails", nlohmann::json::array(), 500, {{"b-2.jar", "b 2.0"}, {"dep.jar", "dep 2.0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve_json("/v2/projects", c.projects);
    server_.override_status("/v2/projects", c.status);
    // The server lives through all the cases, so requests are counted from here and not from zero.
    const auto asked = server_.request_count("/v2/projects");
    // A folder per case keeps the jars and rows of one out of the next. The scope's instance id
    // stays inst throughout, as the folder is passed separately.
    const fs::path inst = dir_.path() / "instances" / c.name;
    const auto b = add_mod(inst, "b", "b-1.jar", "b 1");
    McMigrationSelections sel;
    sel.replace = {{b.sha1, build_of("b", "b-2.jar", "b 2")}};
    sel.new_dependencies = {build_of("dep", "dep.jar", "dep")};
    MigrationScope scope{dir_.path(), inst, "inst", &hub_};
    // The cache lies inside the case's own folder; a shared one could answer a later case with
    // titles stored by an earlier one, without any request.
    scope.summary_file = inst / "summaries.json";
    scope.ttl_days = 7;
    const auto report = apply_migration_actions(scope, resolve_migration_selections(sel));

    const auto registry = read_installed_registry(inst);
    ASSERT_TRUE(registry);
    std::map<std::string, std::string> rows;
    // Keyed by file name, so the order of the registry's rows doesn't matter.
    for (const auto& r : registry->mods) rows[r.filename] = r.name;
    EXPECT_EQ(rows, c.rows);
    // Two builds, yet one more request than before: the titles are asked together, and a failed
    // batch isn't asked again.
    EXPECT_EQ(server_.request_count("/v2/projects"), asked + 1);
    // The report still names the builds.
    ASSERT_EQ(report.outcomes.size(), 2u);
    EXPECT_EQ(std::get<McMigrationRowOutcome::Replaced>(report.outcomes[0].value).display_name, "b 2.0");
    EXPECT_EQ(std::get<McMigrationRowOutcome::InstalledDependency>(report.outcomes[1].value).display_name,
              "dep 2.0");
  }
}

// Neither a-2.jar nor x.jar is served, so both the replacement and the dependency fail to
// download.
TEST_F(ApplyMigration, EveryRowFailingLeavesNoReportAndNoInstallRow) {
  const auto a = add_mod(inst_, "a", "a-1.jar", "a 1");
  McMigrationSelections sel;
  sel.replace = {{a.sha1, build_of("a", "a-2.jar", "a 2")}};
  sel.new_dependencies = {build_of("x", "x.jar", "x")};
  const auto report = apply_migration_actions({dir_.path(), inst_, "inst", &hub_}, resolve_migration_selections(sel));
  ASSERT_EQ(report.outcomes.size(), 2u);
  for (const auto& o : report.outcomes) EXPECT_EQ(kind_of(o), "failed");
  // No detail was collected, so no report is made and even its folder is never created.
  EXPECT_FALSE(fs::exists(instances::reports_dir(inst_)));
  EXPECT_TRUE(journal::journal_read(inst_, 50)->empty());
}

// With nothing but Keep, the resolved list is empty: no outcome and no event.
TEST_F(ApplyMigration, OnlyKeepChoicesDoNothing) {
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  sel.stranded = {{k.sha1, StrandedDisposition::Keep}};
  EXPECT_TRUE(apply_migration_actions({dir_.path(), inst_, "inst", &hub_}, resolve_migration_selections(sel))
                  .outcomes.empty());
  EXPECT_TRUE(heard_.empty());
}

// The same removal is tried three times: while the game starts, under an id that is a path, and
// plainly. The last one succeeds, which shows that the refusals came from those two conditions.
TEST_F(ApplyMigration, RefusedWhileTheGameStartsOrTheIdLeavesTheFolder) {
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir_.path()), hub};
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  McMigrationSelections sel;
  sel.stranded = {{k.sha1, StrandedDisposition::Remove}};
  // A start in progress is enough to refuse the write claim; the game needn't be running yet.
  ASSERT_TRUE(process::games().begin_start("inst"));
  auto busy = mods_apply_mc_migration(app, "inst", sel);
  // Ended before any assertion: a failing ASSERT leaves the test at once, and the process-wide
  // registry would still count inst as starting.
  process::games().end_start("inst");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().get<v::InstanceBusy>()) << busy.error().debug();
  EXPECT_TRUE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
  // The path leads back to the very same folder, but an id has to be a plain name, so it is
  // refused before the claim.
  EXPECT_FALSE(mods_apply_mc_migration(app, "../instances/inst", sel));
  EXPECT_TRUE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
  auto done = mods_apply_mc_migration(app, "inst", sel);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_FALSE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
}

// The selections are read whole at the call: a missing list or disposition, an unknown
// disposition or a short array refuses the call before anything runs.
TEST_F(ApplyMigration, MalformedSelectionsAreRefusedBeforeAnythingRuns) {
  // Shares the fixture's hub, so heard_ would show any change made by a call that should have been
  // refused.
  core::App app{data_root::DataRoot(dir_.path()), hub_};
  ipc::CommandRegistry registry;
  // Goes through the registered command and not the function, because the refusals under test come
  // from reading the JSON arguments.
  register_migration_apply_command(registry);
  ipc::CallContext ctx;
  ctx.app = &app;
  ipc::Dispatcher dispatcher(registry, ctx);
  const auto k = add_mod(inst_, "k", "k.jar", "k");
  auto call = [&](const std::string& selections) {
    return ipc::invoke_and_wait(dispatcher, "mods_apply_mc_migration",
                                util::Json::parse(R"({"instanceId":"inst","selections":)" + selections + "}"));
  };
  // Left without its closing brace, so that each case can append a disposition or close it as it
  // stands.
  const std::string entry = R"({"sha1":")" + k.sha1 + R"(")";
  struct Case {
    std::string selections;
    const char* refusal;
  };
  // Each case has a single fault. The last one gives the selections as an array, with two of the
  // three lists.
  const Case cases[] = {
      {R"({"replace":[],"new_dependencies":[]})", "missing field `stranded`"},
      {R"({"replace":[],"new_dependencies":[],"stranded":[)" + entry + "}]}", "missing field `disposition`"},
      {R"({"replace":[],"new_dependencies":[],"stranded":[)" + entry + R"(,"disposition":"drop"}]})",
       "unknown variant `drop`, expected one of `disable`, `remove`, `keep`"},
      {R"({"replace":[],"new_dependencies":[],"stranded":[)" + entry + R"(,"disposition":null}]})", "invalid type: null"},
      {R"({"replace":[{"old_sha1":"aa"}],"new_dependencies":[],"stranded":[]})", "missing field `target`"},
      {"[[], []]", "invalid length 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selections);
    const auto answer = call(c.selections);
    EXPECT_FALSE(answer.ok);
    // Looks for the text anywhere in the answer, so the wording around it may change.
    EXPECT_NE(answer.json.find(c.refusal), std::string::npos) << answer.json;
  }
  EXPECT_TRUE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
  EXPECT_TRUE(heard_.empty());

  // An unknown key is ignored, and the same SHA-1 may be listed twice: its Keep entry adds no
  // action, so the removal is the one outcome.
  const auto done = call(R"({"replace":[],"new_dependencies":[],"stranded":[)" + entry + R"(,"disposition":"remove"},)" +
                         entry + R"(,"disposition":"keep"}],"extra":1})");
  ASSERT_TRUE(done.ok) << done.json;
  // Compared as exact text, which pins the key names and their order as well as the values.
  EXPECT_EQ(done.json, R"({"outcomes":[{"kind":"removed","sha1":")" + k.sha1 + R"(","name":"k"}]})");
  EXPECT_FALSE(fs::exists(inst_ / ".minecraft" / "mods" / "k.jar"));
}

}  // namespace
}  // namespace quarnel::mods
