// Catalogue installs against a Modrinth fixture on 127.0.0.1: the kernel with dependencies, the
// batch's rollback, and the install of a requirement known only by its mod id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diag/log_capture.hpp"
#include "ipc/events.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/install/batch.hpp"
#include "mods/install/catalogue_fixture.hpp"
#include "mods/install/commands.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/kernel.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using L = instances::LoaderKind;

// The cast to unsigned char matters because toupper is undefined for negative char values. Tests
// use the result to check that a SHA-1 in upper case still matches its row.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Ends each captured line with a newline, so a test can search the whole log with one find or
// print it when an expectation fails.
std::string joined(const diag::LogCapture& log) {
  std::string out;
  for (const auto& l : log.lines()) out += l + "\n";
  return out;
}

using fixture::Build;
using fixture::Catalogue;
using fixture::fabric_jar;
using fixture::version_of;

// Gives each test its own temporary data root, catalogue and event hub. The hub's subscriber turns
// emitted events into plain vectors, so a test runs an install and then compares those vectors,
// the registry rows and the jars on disk. A test that loops over cases within one fixture has to
// clear the vectors itself.
class Install : public ::testing::Test {
 protected:
  Install() {
    ipc::install_events<ModInstallProgress, ModsCrossIdsLearned, ModInstalled, ModInstallFailed>();
    hub.subscribe([this](std::string_view name, const std::string& payload) {
      const auto event = json::parse(payload);
      if (name == "mod-installed") {
        // Announced only once every file of the run is in place.
        installed_at_event.push_back(count_jars());
        // Pushed together with the jar count above, so entry i of both vectors belongs to the same
        // event.
        installed.push_back(event["name"]);
      } else if (name == "mod-install-failed") {
        // Stored as project id, a space and the error kind, for example "bad mods_sha1_mismatch",
        // so one string comparison checks both.
        failed.push_back(event["project_id"].get<std::string>() + " " + event["error"]["kind"].get<std::string>());
      }
    });
    // The folder must exist before any event arrives, because count_jars iterates it and
    // directory_iterator throws on a missing path.
    fs::create_directories(mods());
  }

  fs::path inst() const { return dir.path() / "root" / "instances" / "inst"; }
  fs::path mods() const { return inst() / ".minecraft" / "mods"; }
  // Counts only entries directly in the mods folder whose extension is exactly ".jar".
  std::size_t count_jars() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(mods())) n += e.path().extension() == ".jar";
    return n;
  }
  // Built anew on each call but always on the same data root and hub, so separate installs in one
  // test share the caches under that root and report to the same vectors.
  InstallTarget target() { return fixture::instance_target(dir.path() / "root", &hub); }
  // A jar already in the instance with its row.
  void preinstall(const std::string& file, const std::string& mod_id, std::optional<std::string> project,
                  bool enabled = true, ModSource source = ModSource::Modrinth) {
    // A project of nullopt gives a row without a catalogue identity, and such a row gets no
    // version id either.
    InstalledMod row = fixture::jar_row(inst(), file, fabric_jar(mod_id), project, enabled, source);
    // Follows the id scheme the tests use for published builds: project "quiet" has the build
    // "quiet-1".
    if (project) row.version_id = *project + "-1";
    row.name = "Installed " + mod_id;
    // A failed ASSERT returns from this helper only; the calling test records the failure but
    // keeps running.
    ASSERT_TRUE(upsert_installed(inst(), row));
  }
  std::vector<InstalledMod> rows() { return fixture::registry_rows(inst()); }
  // Returns null when no row has the project. The pointer leads into a static vector that the next
  // call replaces, so use it before calling row_of again and don't keep two results at once.
  const InstalledMod* row_of(const std::string& project) {
    static std::vector<InstalledMod> held;
    held = rows();
    for (const auto& r : held)
      if (r.project_id == project) return &r;
    return nullptr;
  }

  quarnel::testing::TempDir dir;
  Catalogue cat;
  ipc::EventHub hub;
  std::vector<std::string> installed;
  std::vector<std::size_t> installed_at_event;
  std::vector<std::string> failed;
};

// Flattens the details to strings in their reported order, so one comparison covers both order and
// outcome. A dropped dependency reads "mods/dup1.jar skipped".
std::vector<std::string> detail_paths(const InstallSummary& s) {
  std::vector<std::string> out;
  for (const auto& d : s.details) {
    std::string tag = std::holds_alternative<instances::DetailOutcome::Skipped>(d.outcome.value) ? " skipped" : "";
    out.push_back(d.install_path + tag);
  }
  return out;
}

// One row of the kernel table. A non-empty error_kind makes it a failure case, where only the
// failure fields are checked; otherwise the success fields apply.
struct KernelCase {
  std::string name = {};
  std::vector<Build> catalogue = {};
  std::vector<std::pair<std::string, std::string>> preinstalled = {};  // (project, mod id)
  std::string primary = {};
  std::vector<std::string> optional = {};
  // success
  std::vector<std::string> details = {};
  // Display names in install order, without the primary. Builds published without a title show
  // their project id here.
  std::vector<std::string> dependencies = {};
  // Project ids in sorted order, as stored on the primary's row. Dependencies that were dropped or
  // already installed are left out, and so are optionals.
  std::vector<std::string> primary_requires = {};
  // Compared with the last detail, and only when it isn't empty.
  std::string skipped_reason = {};
  // failure
  std::string error_kind = {};
  // Empty means that no failure event may be emitted at all.
  std::string failed_event = {};
};

TEST_F(Install, KernelInstallsWhatThePrimaryNeeds) {
  // In the first case liba and libb both need core, which must appear once. The optional opt needs
  // core too, but since that is already planned only optdep is added, ahead of prim, while opt
  // itself comes after prim. Neither opt nor optdep counts as a requirement of prim. In the
  // duplicate case dup2 precedes dup1 in the closure, which makes dup1 the later one, and its
  // skipped row is listed after everything installed.
  const std::vector<KernelCase> cases = {
      {"two closures share one library, an optional brings its own",
       {{"prim", "prim", {"liba", "libb"}, {"opt"}}, {"liba", "liba", {"core"}}, {"libb", "libb", {"core"}},
        {"core", "core"}, {"opt", "opt", {"core", "optdep"}}, {"optdep", "optdep"}},
       {},
       "prim",
       {"opt"},
       {"mods/libb.jar", "mods/core.jar", "mods/liba.jar", "mods/optdep.jar", "mods/prim.jar", "mods/opt.jar"},
       {"libb", "core", "liba", "optdep", "opt"},
       {"core", "liba", "libb"}},
      {"an installed project and a cycle",
       {{"cprim", "cprim", {"cyc1", "have"}}, {"cyc1", "cyc1", {"cyc2"}}, {"cyc2", "cyc2", {"cyc1", "cprim"}},
        {"have", "have"}},
       {{"have", "have"}},
       "cprim",
       {},
       {"mods/cyc1.jar", "mods/cyc2.jar", "mods/cprim.jar"},
       {"cyc1", "cyc2"},
       {"cyc1", "cyc2"}},
      {"two dependencies declare one mod id: the later one is dropped",
       {{"dprim", "dprim", {"dup1", "dup2"}}, {"dup1", "sodium"}, {"dup2", "sodium"}},
       {},
       "dprim",
       {},
       {"mods/dup2.jar", "mods/dprim.jar", "mods/dup1.jar skipped"},
       {"dup2"},
       {"dup2"},
       "dup2 in this install has the mod id sodium too"},
      {"a dependency whose mod id is installed under another project is dropped",
       {{"eprim", "eprim", {"fork"}}, {"fork", "lithium"}},
       {{"original", "lithium"}},
       "eprim",
       {},
       {"mods/eprim.jar", "mods/fork.jar skipped"},
       {},
       {},
       "Installed lithium is already installed with the mod id lithium"},
      {"a dependency only the jar declares, with its own requirement; a lookalike is skipped",
       {{"xprim", "xprim", {}, {}, {"extra_mod", "ghost_mod"}}, {"extra-mod", "extra_mod", {"core2"}},
        {"ghost-mod", "something_else"}, {"core2", "core2"}},
       {},
       "xprim",
       {},
       {"mods/core2.jar", "mods/extra-mod.jar", "mods/xprim.jar"},
       {"core2", "extra-mod"},
       {"core2", "extra-mod"}},
      {"the primary's mod id is installed already",
       {{"again", "journeymap"}},
       {{"jm-old", "journeymap"}},
       "again",
       {},
       {}, {}, {}, "", "mods_already_installed", ""},
      {"a dependency's bytes do not match: one failure event, nothing written",
       {{"bprim", "bprim", {"bad"}}, {.project = "bad", .mod_id = "bad", .wrong_sha = true}},
       {},
       "bprim",
       {},
       {}, {}, {}, "", "mods_sha1_mismatch", "bad mods_sha1_mismatch"},
      {"an unsafe dependency file name fails before any download",
       {{"uprim", "uprim", {"evil"}}, {.project = "evil", .mod_id = "evil", .filename = "sub/evil.jar"}},
       {},
       "uprim",
       {},
       {}, {}, {}, "", "mods_unsafe_filename", "evil mods_unsafe_filename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the instance is reset between cases. The catalogue and the jar cache under the data
    // root carry over, which is why the download counts after the loop cover the whole test.
    fs::remove_all(inst());
    fs::create_directories(mods());
    // Must be empty before the run, as the checks below compare whole vectors and their sizes.
    installed.clear();
    installed_at_event.clear();
    failed.clear();
    for (const auto& b : c.catalogue) cat.publish(b);
    for (const auto& [project, mod_id] : c.preinstalled) preinstall(project + ".jar", mod_id, project);
    // Taken after the preinstalled jars are recorded, so a failing case can demand that the
    // registry is exactly as it was.
    const auto before = rows();
    std::vector<VersionRef> optional;
    for (const auto& o : c.optional) optional.push_back({ModSource::Modrinth, o, o + "-1"});
    // The primary as the catalogue client reads it, with its declared dependencies.
    auto listed = platform_for(ModSource::Modrinth)->versions(c.primary, std::string("1.20.1"), L::Fabric);
    // Guards the front() call below, which needs a listing with at least one build.
    ASSERT_TRUE(listed && listed->size() == 1u);
    // Calls the kernel directly with a build that is already resolved. With nullopt as the display
    // name, the primary is named from the catalogue.
    auto result = install_with_deps(target(), {listed->front(), std::nullopt, optional});
    if (!c.error_kind.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().tag(), c.error_kind);
      EXPECT_EQ(rows(), before);
      // Dependencies may already sit in the cache when a run fails, but the mods folder must hold
      // the preinstalled jars and nothing else.
      EXPECT_EQ(count_jars(), c.preinstalled.size());
      // A refused primary returns its error without an event, while a dependency that fails its
      // checks is announced under its own project id. This tells the two paths apart.
      EXPECT_EQ(failed, c.failed_event.empty() ? std::vector<std::string>{} : std::vector{c.failed_event});
      EXPECT_TRUE(installed.empty());
      continue;
    }
    ASSERT_TRUE(result) << result.error().debug();
    EXPECT_EQ(detail_paths(result->summary), c.details);
    EXPECT_EQ(result->summary.installed_dependencies, c.dependencies);
    EXPECT_EQ(result->summary.primary_name, c.primary);
    // Stays valid through the check of requires_ because row_of isn't called again in this
    // iteration.
    const auto* primary_row = row_of(c.primary);
    ASSERT_NE(primary_row, nullptr);
    EXPECT_EQ(primary_row->requires_, c.primary_requires);
    if (!c.skipped_reason.empty()) {
      // The kernel appends the rows of dropped builds after the installed ones, so the last detail
      // is the skipped one. std::get throws if that order ever changes.
      const auto& skipped = std::get<instances::DetailOutcome::Skipped>(result->summary.details.back().outcome.value);
      EXPECT_EQ(skipped.reason, c.skipped_reason);
    }
    EXPECT_TRUE(failed.empty());
    // One event for each dependency or optional, plus one for the primary.
    EXPECT_EQ(installed.size(), c.dependencies.size() + 1);
    // Events go out after the whole batch, so even the first must see the final count. In the
    // lithium case one jar was preinstalled and one was added, so the only event sees 2.
    for (const auto n : installed_at_event) EXPECT_EQ(n, c.preinstalled.size() + installed.size());
    for (const auto& d : result->summary.details) {
      if (const auto* in = std::get_if<instances::DetailOutcome::Installed>(&d.outcome.value)) {
        // The checks warm each jar into the cache before the batch places it. The run's set of
        // downloaded hashes has to reach the batch for this to read Downloaded and not Cached.
        EXPECT_EQ(in->fetched, instances::Fetched::Downloaded) << d.install_path;
      }
    }
  }
  // Every jar of the first case was downloaded once, though its project was reached twice.
  EXPECT_EQ(cat.downloads_of("core"), 1u);
  // The primary is scanned early for the duplicate check, and that scan is reused later without a
  // second download.
  EXPECT_EQ(cat.downloads_of("prim"), 1u);
}

TEST_F(Install, APrimaryRefusedAsTheSameModTeachesTheAlias) {
  const auto build = cat.publish({"JmOnMr", "journeymap"});
  // The same mod id as the build above, but recorded under another catalogue and project id, so
  // only the jar's contents can show that the two are one mod.
  preinstall("journeymap-cf.jar", "journeymap", "32274", true, ModSource::Curseforge);
  std::vector<std::string> learned;
  hub.subscribe([&](std::string_view name, const std::string& payload) {
    if (name == "mods-cross-ids-learned") learned.push_back(payload);
  });
  auto refused = install_with_deps(target(), {version_of(build), std::nullopt, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "mods_already_installed");
  // The alias runs from the refused identity to the installed one: Modrinth JmOnMr leads to
  // Curseforge 32274.
  const auto aliases = load_aliases(inst(), rows());
  const auto it = aliases.find({ModSource::Modrinth, "JmOnMr"});
  ASSERT_NE(it, aliases.end());
  EXPECT_EQ(it->second, (Identity{ModSource::Curseforge, "32274"}));
  // Compares the raw payload, so exactly one event with one learned id may arrive during the first
  // attempt.
  EXPECT_EQ(learned, std::vector<std::string>{R"({"instance_id":"inst","learned":1})"});
  // Known now under its Modrinth id, the project is refused before anything is fetched.
  auto again = install_with_deps_body(target(), {ModSource::Modrinth, "JmOnMr", "JmOnMr-1"}, {}, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().tag(), "mods_already_installed");
  // Both refusals concern the primary itself, and those are returned to the caller without a
  // failure event.
  EXPECT_TRUE(failed.empty());
}

TEST_F(Install, TheCommandsRefuseWhatIsThereAndRecordTheDependentsEdges) {
  auto lib = cat.publish({"lib", "lib", {"base"}});
  cat.publish({"base", "base"});
  preinstall("needer.jar", "needer", "needer");
  // Recorded as disabled, to show below that a switched-off copy still blocks an install.
  preinstall("quiet.jar", "quiet", "quiet", false);
  // Relies on needer's row coming first, as it was added first.
  const auto needer_sha = rows().front().sha1;
  auto t = target();

  // The hash is passed in upper case, so finding the dependent's row must not depend on letter
  // case.
  auto summary = install_dependency_body(t, upper(needer_sha), ModSource::Modrinth, "lib");
  ASSERT_TRUE(summary) << summary.error().debug();
  // lib is the primary of this run, so only its own dependency base is listed.
  EXPECT_EQ(summary->installed_dependencies, std::vector<std::string>{"base"});
  // The dependent records everything the install brought in for it, sorted: the requested lib and
  // also base, which only lib declares.
  EXPECT_EQ(row_of("needer")->requires_, (std::vector<std::string>{"base", "lib"}));
  auto again = install_dependency_body(t, needer_sha, ModSource::Modrinth, "lib");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().tag(), "mods_already_installed");
  // A refused repeat must neither drop the recorded edges nor duplicate them.
  EXPECT_EQ(row_of("needer")->requires_, (std::vector<std::string>{"base", "lib"}));

  // One refused request. off_platform is passed on as the last argument of install_with_deps_body,
  // and kind is the expected error tag.
  struct Refusal {
    std::string name = {};
    VersionRef ref = {};
    bool off_platform = false;
    std::string kind = {};
  };
  // A build of "off" the catalogue lists for another game version only.
  auto elsewhere = cat.publish({"off", "off"});
  // Changed only after publishing, so the project's own listing still has the build "off-1", and
  // Off9AbCd can be reached only through the answer served below.
  elsewhere["id"] = "Off9AbCd";
  elsewhere["game_versions"] = {"1.19.2"};
  cat.http.serve_json("/v2/versions", json::array({elsewhere}));
  // The lookup by build id answers with Off9AbCd alone. That build exists but is for 1.19.2, so it
  // is refused as not for the instance, while GoneAbCd isn't found even when builds for other
  // platforms are allowed.
  const std::vector<Refusal> refusals = {
      {"disabled copy", {ModSource::Modrinth, "quiet", "quiet-1"}, false, "mods_already_installed"},
      {"not listed for the instance", {ModSource::Modrinth, "off", "Off9AbCd"}, false,
       "mod_version_not_for_instance"},
      {"unknown build", {ModSource::Modrinth, "off", "GoneAbCd"}, true, "mods_not_found"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto refused = install_with_deps_body(t, r.ref, {}, r.off_platform);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().tag(), r.kind);
  }
  // The project was never published. Only the failure is checked here, not its kind.
  auto none = install_dependency_body(t, needer_sha, ModSource::Modrinth, "nowhere");
  ASSERT_FALSE(none);
  // A listing that answers but holds no builds is a different case from an unknown project and has
  // an error kind of its own.
  cat.http.serve_json("/v2/project/empty/version", json::array());
  none = install_dependency_body(t, needer_sha, ModSource::Modrinth, "empty");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().tag(), "mods_dependency_unresolvable");
  (void)lib;
}

// The catalogue paths asked from the `from`th request on, and how often.
std::map<std::string, int> asked_since(const Catalogue& cat, std::size_t from) {
  // operator[] starts a new path at 0, so the increment gives 1 on first sight. When `from` equals
  // the number of requests the map stays empty, which stands for "nothing was asked".
  std::map<std::string, int> out;
  const auto requests = cat.http.requests();
  for (std::size_t i = from; i < requests.size(); ++i) ++out[requests[i].path];
  return out;
}

TEST_F(Install, EachListingIsAskedOnceAndTheSameSetAgainAsksNothing) {
  // Two libraries share "score", and the primary's jar declares a third requirement by mod id.
  cat.publish({"sprim", "sprim", {"slib1", "slib2"}, {}, {"sextra"}});
  cat.publish({"slib1", "slib1", {"score"}});
  cat.publish({"slib2", "slib2", {"score"}});
  cat.publish({"score", "score"});
  cat.publish({"sextra", "sextra"});

  // The install dialog's plan, then the install the player confirms.
  std::shared_ptr<ModPlatform> client = with_cached_listings(platform_for(ModSource::Modrinth));
  // Goes through the caching client, so the plan and the install that follow should find this
  // listing already kept.
  auto listed = client->versions("sprim", std::string("1.20.1"), L::Fabric);
  ASSERT_TRUE(listed && listed->size() == 1u);
  const auto primary = listed->front();
  auto loader_projects = std::make_shared<LoaderProjectCache>();
  // Points the plan at the same summary file the install uses. Without it the plan's lookups
  // couldn't be reused, and projects would show up in two batches below.
  loader_projects->summary_file = target().summary_file;
  loader_projects->ttl_days = target().ttl_days;
  // Passed as a callable, so the plan decides when the primary's jar is read for the requirements
  // it declares.
  const auto jar_declared = [&] {
    return fetch_then_resolve_deps(dir.path() / "root", "1.20.1", primary, L::Fabric);
  };
  auto plan =
      build_install_plan({}, {}, client, loader_projects, primary, "1.20.1", L::Fabric, jar_declared);
  ASSERT_TRUE(plan) << plan.error().debug();
  // slib1, slib2, the shared score counted once, and sextra, which only the jar declares.
  EXPECT_EQ(plan->required.size(), 4u);
  auto first = install_with_deps_body(target(), {ModSource::Modrinth, "sprim", "sprim-1"}, {}, false);
  ASSERT_TRUE(first) << first.error().debug();
  // The four requirements plus sprim itself.
  EXPECT_EQ(first->details.size(), 5u);
  std::map<std::string, int> listings;
  for (const auto& [path, n] : asked_since(cat, 0))
    if (path.ends_with("/version")) listings[path] = n;
  // Exact counts over the plan and the install together. A second request by either would show as
  // 2, and a listing nobody needed as an additional key.
  const std::map<std::string, int> once = {
      {"/v2/project/score/version", 1}, {"/v2/project/sextra/version", 1}, {"/v2/project/slib1/version", 1},
      {"/v2/project/slib2/version", 1}, {"/v2/project/sprim/version", 1}};
  EXPECT_EQ(listings, once);
  // The loader checks' summaries and the install's names share the summary file: no project is
  // in two batches, and none is looked up on its own.
  std::map<std::string, int> summarised;
  for (const auto& r : cat.http.requests()) {
    // Matches a lookup of a single project. The batch path "/v2/projects" escapes the prefix test
    // because of the prefix's trailing slash.
    EXPECT_FALSE(r.path.starts_with("/v2/project/") && !r.path.ends_with("/version")) << r.path;
    if (r.path == "/v2/projects")
      for (const auto& id : json::parse(r.param("ids"))) ++summarised[id.get<std::string>()];
  }
  for (const auto& [id, n] : summarised) EXPECT_EQ(n, 1) << id;

  // The same set into a second instance: every answer and every jar is at hand.
  const auto asked = cat.http.requests().size();
  // Keeps the data root and changes only the instance, so jars, listings and summaries can all
  // come from what the first install left behind.
  auto other = target();
  other.instance_id = "other";
  other.instance_dir = dir.path() / "root" / "instances" / "other";
  fs::create_directories(other.instance_dir / ".minecraft" / "mods");
  auto second = install_with_deps_body(other, {ModSource::Modrinth, "sprim", "sprim-1"}, {}, false);
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(second->details.size(), 5u);
  for (const auto& d : second->details) {
    const auto* in = std::get_if<instances::DetailOutcome::Installed>(&d.outcome.value);
    ASSERT_NE(in, nullptr) << d.install_path;
    // Nothing was downloaded in this run, so each placed jar must be reported as Cached.
    EXPECT_EQ(in->fetched, instances::Fetched::Cached) << d.install_path;
  }
  EXPECT_EQ(asked_since(cat, asked), (std::map<std::string, int>{}));
}

// A build published after its project's listing was kept is looked for in a fresh listing,
// not refused as gone (an update found by the check, installed within the listing's minutes).
TEST_F(Install, ABuildPublishedSinceTheKeptListingIsFoundInAFreshOne) {
  const json first = cat.publish({"fresh", "fresh"});
  std::shared_ptr<ModPlatform> client = with_cached_listings(platform_for(ModSource::Modrinth));
  ASSERT_TRUE(client->versions("fresh", std::string("1.20.1"), L::Fabric));
  // A copy of the first build with a new id and version number; its file stays the same, which is
  // enough for a lookup.
  json second = first;
  second["id"] = "fresh-2";
  second["version_number"] = "2.0";
  cat.http.serve_json("/v2/project/fresh/version", json::array({second, first}));

  auto found = find_version(*client, "1.20.1", L::Fabric, {ModSource::Modrinth, "fresh", "fresh-2"}, false);
  // The kept listing holds only the older build, so success proves that the lookup asked again
  // before giving up.
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(found->version_id, "fresh-2");
  // One request filled the kept listing and one fetched the fresh one.
  EXPECT_EQ(asked_since(cat, 0).at("/v2/project/fresh/version"), 2);
  // Kept again: the next look needs no request.
  ASSERT_TRUE(find_version(*client, "1.20.1", L::Fabric, {ModSource::Modrinth, "fresh", "fresh-2"}, false));
  EXPECT_EQ(asked_since(cat, 0).at("/v2/project/fresh/version"), 2);
}

// Four builds; the commit fails at item `at` after that item was placed and recorded.
TEST_F(Install, ABatchFailingAtItemIRemovesExactlyWhatTheRunAdded) {
  // `at` is the index of the item whose commit fails, and rows_left the filenames still in the
  // registry after the rollback, in order.
  struct Case {
    std::string name = {};
    std::size_t at = 0;
    bool registry_unreadable = false;
    std::vector<std::string> rows_left = {};
  };
  // Failing at 0, the run has added only ra, so old-rb's row is untouched. Failing at 2, ra, rb
  // and mod were recorded; ra and mod lose their rows, but rb.jar stays because it replaced
  // old-rb's row for the same bytes. When the registry can't be read up front, the run can't tell
  // its rows from older ones and leaves all three. rd is never reached.
  for (const Case& c : {Case{"first item", 0, false, {"old-rb.jar"}}, Case{"third item", 2, false, {"rb.jar"}},
                        Case{"unreadable registry snapshot", 2, true, {"ra.jar", "rb.jar", "mod.jar"}}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inst());
    fs::create_directories(mods());
    std::vector<ModVersion> items;
    // Fixes the indexes that the cases and items[1] rely on: ra is 0, rb 1, mod 2 and rd 3.
    for (const auto* p : {"ra", "rb", "mod", "rd"}) items.push_back(version_of(cat.publish({p, p})));
    // A hand-placed "Mod.jar" beside the run's "mod.jar"; a row of rb's bytes from before the run.
    quarnel::testing::write_file(mods() / "Mod.jar", "hand placed");
    InstalledMod old_rb;
    old_rb.filename = "old-rb.jar";
    // Stored in upper case, so matching rb's bytes to this older row must ignore letter case.
    old_rb.sha1 = upper(*items[1].primary_file.sha1);
    old_rb.name = "old rb";
    ASSERT_TRUE(upsert_installed(inst(), old_rb));
    std::optional<test::FileFault> fault;
    if (c.registry_unreadable) fault.emplace("read", registry_file_path(inst()));

    // Built directly, without resolution or checks, so that the commit step can be replaced.
    Batch batch{dir.path() / "root", inst(), items, {}, {}, std::make_shared<InstallCounters>(), nullptr,
                [&](const fs::path& root, const fs::path& instance, ModVersion build,
                    std::optional<std::string> name, const InstallProgressSink& progress) -> Result<InstalledFile> {
                  // Compared before the call below moves `build` away.
                  const bool last = build.project_id == items[c.at].project_id;
                  // Runs the real commit first and fails afterwards, so the failing item is itself
                  // on disk and in the registry and has to be rolled back too.
                  auto done = install_one(root, instance, std::move(build), std::move(name), progress);
                  if (last) return error::fail(error::variants::ModsCacheIo{.details = "disk full"});
                  return done;
                }};
    diag::LogCapture log;
    auto result = install_batch(batch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().project_id, items[c.at].project_id);
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(mods())) files.insert(e.path().filename().string());
    // The same in each case: the run's jars are gone even when their rows stay, and the
    // hand-placed file with the near-identical name survives.
    EXPECT_EQ(files, (std::set<std::string>{"Mod.jar"}));
    std::vector<std::string> left;
    for (const auto& r : rows()) left.push_back(r.filename);
    // rb's row took the place of the older row with its bytes, and that row was there before.
    EXPECT_EQ(left, c.rows_left);
    if (c.registry_unreadable) {
      EXPECT_NE(joined(log).find("registry unreadable"), std::string::npos);
    }
  }
}

TEST_F(Install, AMissingRequirementIsFoundByItsModId) {
  // The requiring mod declares its dependency on the catalogue.
  json needer = cat.publish({"needer", "needer", {"balm-proj"}});
  preinstall("needer.jar", "needer", "needer");
  const auto needer_sha = rows().front().sha1;
  // `publish` prepares the catalogue, and if needed the instance, for its own case, just before
  // the install is asked.
  struct Case {
    std::string name = {};
    std::string dep_id = {};
    std::string sha = {};  // the requiring mod's, as the front end sends it
    std::function<void()> publish = {};
    std::string outcome = {};  // "installed <name>", "open_search" or an error kind
  };
  // The cases share one instance and run in order, so earlier installs stay in place. The hash
  // "0000" belongs to no row, which forces the lookup past the requiring mod's declared
  // dependencies.
  const std::vector<Case> cases = {
      {"declared dependency, strict name", "Balm", needer_sha,
       [&] { cat.publish({"balm-proj", "balm"}, "balm", "Balm"); }, "installed Balm"},
      {"Modrinth slug, no requiring row", "sodium", "0000",
       [&] { cat.publish({"sodium-proj", "sodium"}, "sodium"); }, "installed sodium-proj"},
      {"search hit by name", "FancyThing", "0000",
       [&] {
         // Neither the project id nor the slug equals the wanted id "FancyThing". Only the title
         // is close, differing by a space, so the search has to find it.
         cat.publish({"fancy-proj", "fancything"}, "fancy-thing-mod", "Fancy Thing");
         cat.http.serve_json("/v2/search",
                             {{"hits", {{{"project_id", "fancy-proj"}, {"slug", "fancy-thing-mod"},
                                         {"title", "Fancy Thing"}, {"description", ""},
                                         {"icon_url", nullptr}, {"downloads", 1}, {"author", "a"},
                                         {"date_modified", "2026-01-01T00:00:00Z"}}}},
                              {"total_hits", 1}, {"offset", 0}, {"limit", 20}});
       },
       "installed Fancy Thing"},
      {"the candidate provides another id", "wrongid", "0000",
       [&] { cat.publish({"wrongid", "not_it"}); }, "open_search"},
      {"nothing anywhere", "nowhere_mod", "0000", [] {}, "open_search"},
      {"the candidate is installed, switched off", "quiet", "0000",
       [&] {
         cat.publish({"quiet", "quiet"});
         // Runs as part of publish, so this row is already in the `before` snapshot.
         preinstall("quiet.jar", "quiet", "quiet", false);
       },
       "mods_already_installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    // Taken after publish, as a case may add a row there.
    const auto before = rows();
    diag::LogCapture log;
    auto outcome = install_missing_required_body(target(), c.sha, c.dep_id);
    std::string got;
    if (!outcome) {
      // Errors, installs and searches are all reduced to one string, so a single comparison covers
      // each kind of outcome.
      got = std::string(outcome.error().tag());
    } else if (const auto* in = std::get_if<InstallMissingOutcome::Installed>(&outcome->value)) {
      // A project published with a slug but no title is shown under its project id, hence
      // "installed sodium-proj".
      got = "installed " + in->display_name;
      EXPECT_EQ(in->display_name, in->summary.primary_name);
    } else {
      const auto& search = std::get<InstallMissingOutcome::OpenSearch>(outcome->value);
      // The player's search starts from the mod id as it was asked for.
      EXPECT_EQ(search.query, c.dep_id);
      got = "open_search";
    }
    EXPECT_EQ(got, c.outcome) << joined(log);
    if (got == "open_search" || got == "mods_already_installed") {
      // Opening a search or refusing must leave the registry as it was, even if a candidate's jar
      // was looked into first.
      EXPECT_EQ(rows(), before);
    }
  }
  // The declared path asked no search, and the requiring mod now records what it pulled in.
  for (const auto& r : cat.http.requests()) EXPECT_NE(r.param("query"), "Balm");
  // Only the first case passed needer's real hash, so only its install is recorded here.
  EXPECT_EQ(row_of("needer")->requires_, std::vector<std::string>{"balm-proj"});
  (void)needer;
}

}  // namespace
}  // namespace quarnel::mods::install
