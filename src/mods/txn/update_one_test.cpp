// The single mod update as one transaction, and the start-up driver that settles what an
// interrupted one left and hands the report out once.
#include "mods/txn/update_one.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "ipc/events.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "mods/txn/txn.hpp"
#include "mods/txn/update_recovery.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods::txn {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using network::test::ScopedEnv;
using test::add_mod;
using test::build_of;
using test::mods_folder;
using test::sha;

// Runs real updates against a local HTTP server that stands in for the mod host. Member order
// matters: the server must exist before map_ takes its address, and dir_ before inst_ is built
// from its path.
class UpdateOne : public ::testing::Test {
 protected:
  UpdateOne()
      : map_(network::kTestHostMapVar, "cdn.modrinth.com=" + server_.base_url()),
        no_seam_("QUARNEL_TEST_FORCE_LINK_FAILURE", std::nullopt) {
    for (const auto& [name, bytes] : jars_) server_.serve_bytes("/data/" + name, bytes);
  }
  Result<ModUpdateOutcome> update(const ModVersion& target, const std::vector<ModVersion>& deps,
                                  std::string old_sha1) {
    // The empty progress sink is allowed, since update_one checks it before each tick. The
    // temporary directory serves as the data root and also holds the instance.
    return update_one(target, deps, inst_, old_sha1, dir_.path(), {}, std::make_shared<InstallCounters>());
  }

  const std::map<std::string, std::string> jars_{{"a.jar", "a 2.0"}, {"dep.jar", "dep"}, {"dep2.jar", "dep 2"}};
  testing::HttpFixture server_;
  ScopedEnv map_;
  ScopedEnv no_seam_;
  testing::TempDir dir_;
  fs::path inst_ = dir_.path() / "instances" / "inst";
};

// Old and new jar share the name a.jar, and the mod is off, so a.jar.disabled must be set aside
// and replaced by a file of the same name with new content. The row must be off as well, not just
// the file.
TEST_F(UpdateOne, ASwitchedOffModStaysOffUnderItsOwnName) {
  const InstalledMod old = add_mod(inst_, "a", "a.jar", "a 1.0", false);
  // The hash is passed in upper case to show that the old row is still found and that removed_sha1
  // comes back in lower case.
  std::string upper = old.sha1;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto done = update(build_of("a", "a.jar", "a 2.0"), {}, upper);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->removed_sha1, old.sha1);
  EXPECT_EQ(mods_folder(inst_), (std::map<std::string, std::string>{{"a.jar.disabled", "a 2.0"}}));
  auto rows = read_installed_registry(inst_)->mods;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sha1, sha("a 2.0"));
  EXPECT_FALSE(rows[0].enabled);
  // A finished transaction leaves no folder of its own behind.
  EXPECT_TRUE(fs::is_empty(txn_root(inst_)));
}

// A hash that matches no row is accepted: nothing is set aside, and since the plan's flag keeps
// its default of true, both new jars end up switched on.
TEST_F(UpdateOne, WithoutTheOldRowTheTargetAndItsDependencyAreAddedSwitchedOn) {
  auto done = update(build_of("a", "a.jar", "a 2.0"), {build_of("d", "dep.jar", "dep")}, sha("gone"));
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->dependencies.size(), 1u);
  EXPECT_EQ(mods_folder(inst_), (std::map<std::string, std::string>{{"a.jar", "a 2.0"}, {"dep.jar", "dep"}}));
  const auto rows = read_installed_registry(inst_);
  ASSERT_EQ(rows->mods.size(), 2u);
  EXPECT_TRUE(rows->mods[0].enabled && rows->mods[1].enabled);
}

// The refused file is the last of three, behind the target and dep.jar, and neither of those may
// remain once the update has failed.
TEST_F(UpdateOne, AFailingDependencyPutsTheOldModBack) {
  // This mod is added first so that the old one is not the first row. The vectors are compared in
  // order, so a restored row that came back in another place would fail the test.
  add_mod(inst_, "z", "z.jar", "z");
  // The old jar's name differs from the target's a.jar, so a leftover target would show up as an
  // extra file.
  const InstalledMod old = add_mod(inst_, "a", "a-1.jar", "a 1.0");
  // Someone else's file under the second dependency's name: installing it is refused.
  testing::write_file(inst_ / ".minecraft" / "mods" / "dep2.jar", "not ours");
  const auto before_rows = read_installed_registry(inst_)->mods;
  auto done = update(build_of("a", "a.jar", "a 2.0"), {build_of("d", "dep.jar", "dep"), build_of("e", "dep2.jar", "dep 2")},
                     old.sha1);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().get<v::ModsFilenameConflict>()) << done.error().debug();
  EXPECT_EQ(mods_folder(inst_), (std::map<std::string, std::string>{
                                    {"a-1.jar", "a 1.0"}, {"dep2.jar", "not ours"}, {"z.jar", "z"}}));
  // The adopted stranger aside, the rows are the old ones in the old order.
  std::vector<InstalledMod> rows;
  // Kept in a variable because looping directly over the mods of a temporary result could leave
  // the loop reading a destroyed object.
  const auto after = read_installed_registry(inst_);
  for (const auto& r : after->mods)
    if (r.filename != "dep2.jar") rows.push_back(r);
  EXPECT_EQ(rows, before_rows);
  EXPECT_TRUE(fs::is_empty(txn_root(inst_)));
}

// Covers two refusals, a bad file name and an unfinished earlier update. The folder is captured
// once at the start, so the last check covers both.
TEST_F(UpdateOne, RefusalsLeaveTheInstanceUntouched) {
  const InstalledMod old = add_mod(inst_, "a", "a.jar", "a 1.0");
  const auto before = mods_folder(inst_);
  ModVersion unsafe = build_of("e", "dep2.jar", "dep 2");
  // Only the last dependency is bad, so the good files before it must not have led to any change.
  // No transaction root may exist at that point.
  unsafe.primary_file.filename = "../dep2.jar";
  auto refused = update(build_of("a", "a.jar", "a 2.0"), {build_of("d", "dep.jar", "dep"), unsafe}, old.sha1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<v::ModsUnsafeFilename>()) << refused.error().debug();
  EXPECT_FALSE(fs::exists(txn_root(inst_)));

  // An update an earlier run left open blocks the next one after its downloads.
  testing::write_file(txn_root(inst_) / "5-0000000a" / "record.json", "{}");
  auto blocked = update(build_of("a", "a.jar", "a 2.0"), {}, old.sha1);
  ASSERT_FALSE(blocked);
  ASSERT_TRUE(blocked.error().get<v::ContentUpdateUnfinished>()) << blocked.error().debug();
  // The error has to name the very folder that stands in the way.
  EXPECT_EQ(blocked.error().get<v::ContentUpdateUnfinished>()->folder, (txn_root(inst_) / "5-0000000a").string());
  EXPECT_EQ(mods_folder(inst_), before);
}

// The first call is made before there is a report and must wait for it. The next one finds the
// latch still set and the report gone, so it returns an empty list without waiting.
TEST(UpdateRecoveryReport, TakenOnceAndALateCallAnswersAtOnce) {
  UpdateRecovery state;
  // The async policy forces a second thread. A deferred call would not start, and wait_for would
  // answer deferred instead of timeout.
  auto waiting = std::async(std::launch::async, [&] { return state.take(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  RecoveredUpdate one{"i", "N", {RecoveryOutcome::Restored{}}, {RecoveredOperation::Update{}}};
  state.store({one});
  EXPECT_EQ(waiting.get(), std::vector<RecoveredUpdate>{one});
  EXPECT_TRUE(state.take().empty());

  UpdateRecovery skipped;
  // With normal_session false only the latch is set and no thread is started, so neither the
  // missing hub nor the missing folder matters.
  run_update_recovery(skipped, nullptr, std::nullopt, false, std::chrono::system_clock::now());
  EXPECT_TRUE(skipped.take().empty());
  UpdateRecovery dropped;
  // Abandoning has to release a waiter too, with an empty list, even though no report was ever
  // stored.
  dropped.abandon();
  EXPECT_TRUE(dropped.take().empty());
}

// Pins the exact JSON, including key order: each variant writes its tag under "kind", followed by
// its own fields. Renaming a tag or reordering the fields breaks this on purpose.
TEST(UpdateRecoveryReport, WireForms) {
  const RecoveredUpdate r{"i", "N", {RecoveryOutcome::Incomplete{"f", "d"}}, {RecoveredOperation::DataCopy{"src"}}};
  util::OrderedJson out;
  ipc::Codec<RecoveredUpdate>::write(out, r);
  EXPECT_EQ(out.dump(),
            R"({"instance_id":"i","instance_name":"N","outcome":{"kind":"incomplete","folder":"f","details":"d"},)"
            R"("operation":{"kind":"data_copy","source":"src"}})");
}

TEST(UpdateRecoveryWalk, ClaimsOnlyWhatIsOpenAndAnnouncesIt) {
  ipc::install_events<ModsReconciled>();
  testing::TempDir dir;
  const fs::path instances = dir.path() / "instances";
  // "open": an update cut off after it placed its file; "plain": nothing to do, no instance.json.
  testing::write_file(instances / "open" / "instance.json", "not json");
  Record record{1, 1, {}, TxnPlan{}};
  record.plan.kind.value = TxnKind::ModUpdate{"m", std::nullopt, "2"};
  // The planned hash is that of the bytes written to new.jar below, so the file on disk is the one
  // the record describes.
  record.plan.create = {CreateEntry{"mods/new.jar", sha("new"), std::nullopt, false, false, std::nullopt}};
  testing::write_file(txn_root(instances / "open") / "7-00000007" / "record.json", record_to_json(record));
  testing::write_file(instances / "open" / ".minecraft" / "mods" / "new.jar", "new");
  fs::create_directories(instances / "plain");
  testing::write_file(instances / "a-file", "");
  // The link leads to a folder that is already listed under its own name and must not become a job
  // of its own.
  fs::create_directory_symlink(instances / "plain", instances / "link");

  ipc::EventHub hub;
  std::vector<std::string> heard;
  hub.subscribe([&](std::string_view event, const std::string& payload) {
    heard.push_back(std::string(event) + " " + payload);
  });
  auto jobs = recovery_jobs(instances);
  // Only "open" and "plain" count; the ordinary file and the second way into "plain" are passed
  // over.
  ASSERT_EQ(jobs.size(), 2u);
  UpdateRecovery state;
  recover_instances(std::move(jobs), 100, &hub, state);
  // "plain" was a job too, but with no open transaction it held no claim, and only claimed
  // instances are announced.
  EXPECT_EQ(heard, std::vector<std::string>{R"(mods-reconciled {"instance_id":"open"})"});
  const auto report = state.take();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].instance_name, "open");  // its instance.json could not be read
  EXPECT_EQ(report[0].outcome, RecoveryOutcome{RecoveryOutcome::Restored{}});
  EXPECT_FALSE(fs::exists(instances / "open" / ".minecraft" / "mods" / "new.jar"));
  // The claim went with the job.
  EXPECT_TRUE(process::claim_write("open"));
}

// An instance kept elsewhere and linked in has its cut-off change undone as any other, while the
// stage that never began and the store's temporary, which no record names, stay there.
TEST(UpdateRecoveryWalk, ALinkedInstanceIsSettledAndOnlyItsLeftoversAreKept) {
  testing::TempDir dir;
  const fs::path instances = dir.path() / "instances";
  const fs::path disk = dir.path() / "disk" / "big";
  Record record{1, 1, {}, TxnPlan{}};
  record.plan.kind.value = TxnKind::ModUpdate{"m", std::nullopt, "2"};
  record.plan.create = {CreateEntry{"mods/new.jar", sha("new"), std::nullopt, false, false, std::nullopt}};
  const fs::path never_began = fs::path("quarnel") / "txn" / "5-00000005.tmp" / "record.json";
  const fs::path store_temp = fs::path(".minecraft") / "mods" / "old.jar.quarnel-tmp.999999.1";
  // Both folders get identical contents, so any difference at the end can come only from one of
  // them being linked in.
  for (const fs::path& inst : {instances / "real", disk}) {
    testing::write_file(txn_root(inst) / "7-00000007" / "record.json", record_to_json(record));
    testing::write_file(inst / ".minecraft" / "mods" / "new.jar", "new");
    testing::write_file(inst / never_began, "{");
    testing::write_file(inst / store_temp, "half");
  }
  fs::create_directory_symlink(disk, instances / "big");
  fs::create_directory_symlink(instances / "real", instances / "alias");  // the same folder again

  auto jobs = recovery_jobs(instances);
  std::map<std::string, bool> linked;
  // Keyed by id because directory iteration has no fixed order. "alias" must be absent, or the
  // same folder would be settled twice.
  for (const auto& job : jobs) linked[job.id] = job.linked;
  EXPECT_EQ(linked, (std::map<std::string, bool>{{"big", true}, {"real", false}}));
  UpdateRecovery state;
  // Without a hub the instances are settled all the same, just not announced.
  recover_instances(std::move(jobs), 100, nullptr, state);
  std::vector<std::string> restored;
  for (const auto& entry : state.take()) {
    EXPECT_EQ(entry.outcome, RecoveryOutcome{RecoveryOutcome::Restored{}}) << entry.instance_id;
    restored.push_back(entry.instance_id);
  }
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(restored, (std::vector<std::string>{"big", "real"}));

  for (const fs::path& inst : {instances / "real", disk}) {
    SCOPED_TRACE(inst.string());
    EXPECT_FALSE(fs::exists(inst / ".minecraft" / "mods" / "new.jar"));
    EXPECT_TRUE(open_txns(inst)->empty());
    // The recorded change is undone in both folders. The two leftovers that no record names
    // survive only in the linked one.
    const bool kept = inst == disk;
    EXPECT_EQ(fs::exists(inst / never_began), kept);
    EXPECT_EQ(fs::exists(inst / store_temp), kept);
  }
  // The claim was taken under the link's name and must be free again after the recovery.
  EXPECT_TRUE(process::claim_write("big"));
}

}  // namespace
}  // namespace quarnel::mods::txn
