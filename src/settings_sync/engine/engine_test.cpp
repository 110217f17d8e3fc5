/*
 * Runs the sync point on real files under a temporary root, then reads back the game file, the
 * shared copy and the records. A fixture holds the version facts, the checkpoint to fail and the
 * disposed copies, so a test steers the next run by changing those fields between calls. Tests
 * about later changes sync once first, because that run lays down the baseline the next one
 * compares with. The kill test starts this same executable again with two environment variables,
 * which an initializer at namespace scope reads before main.
 */
#include "settings_sync/engine/engine.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "settings_sync/engine/options.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/engine/sync_test_support.hpp"
#include "support/stopped_child.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;
using worlds::SyncServerList;
using Tag = KindOutcome::Tag;

using test::hotbar_bytes;
using test::release_facts;

// Gives all entries the same name, so two lists built here differ only in their addresses and
// order.
std::string servers_dat(std::initializer_list<const char*> ips) {
  SyncServerList list;
  for (const char* ip : ips) {
    worlds::SyncServerEntry e;
    e["ip"] = nbt::Tag{std::string(ip)};
    e["name"] = nbt::Tag{std::string("n")};
    list.push_back(std::move(e));
  }
  return *servers_dat_bytes(list);
}

// Keeps the file's order, so comparing the result checks order as well as content. The file must
// parse and each entry must have a string "ip".
std::vector<std::string> ips_in(const fs::path& file) {
  auto list = worlds::parse_servers_dat(read_file(file));
  std::vector<std::string> out;
  for (const auto& e : *list) out.push_back(std::get<std::string>(e.at("ip").value));
  return out;
}

// A data root with instances in it; sync points run with checkpoints that pass unless told.
struct Fixture {
  // Must stay above root, whose initializer calls tmp.path(): members are initialized in the order
  // they are declared.
  testing::TempDir tmp;
  fs::path root = tmp.path() / "root";
  // Tests replace this between two sync calls to move the instance to another game version.
  GameVersionFacts facts = release_facts("1.21", 3953);
  // A default-constructed string equals none of the three checkpoint names, so every checkpoint
  // passes until a test sets this.
  std::string fail_at;
  std::vector<fs::path> disposed;
  bool dispose_fails = false;

  fs::path inst(const std::string& id) { return root / "instances" / id; }
  fs::path game(const std::string& id, Kind kind) { return inst(id) / ".minecraft" / game_file_name(kind); }
  fs::path shared(Kind kind) { return root / "shared" / "settings" / shared_copy_name(kind); }

  // Both callbacks hold this and read fail_at and dispose_fails when called, so the environment
  // must not outlive the fixture.
  SyncEnvironment env() {
    return {[this](std::string_view at) {
              return at == fail_at ? std::make_error_code(std::errc::io_error) : std::error_code();
            },
            [this](const fs::path& copy) {
              // Returns before recording or removing anything, so disposed lists only the copies
              // that were accepted.
              if (dispose_fails) return std::make_error_code(std::errc::permission_denied);
              disposed.push_back(copy);
              // Really removes the copy, as a move to the Trash would, so that a test can check
              // that it left the game directory.
              fs::remove(copy);
              return std::error_code();
            }};
  }

  // Gets a new guard from shared_sync_dir for each call and keeps it until the sync point returns.
  // The default UseShared also serves for later calls: an instance that already has a baseline
  // answers Synced, not Joined.
  Result<KindOutcome> sync(const std::string& id, Kind kind, Join join = Join::UseShared) {
    const auto guard = shared_sync_dir(root);
    return run_sync_point(inst(id), guard, facts, kind, join, env());
  }
};

TEST(SyncPoint, ServersJoinMergeAndReachOtherInstances) {
  Fixture f;
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha", "beta"}));
  // No shared copy exists yet, so a's list becomes it unchanged.
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Joined);
  EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
  write_file(f.game("b", Kind::Servers), servers_dat({"gamma"}));
  EXPECT_EQ(f.sync("b", Kind::Servers)->tag, Tag::Joined);
  // A join unites the lists: the shared entries come first and b's own gamma is appended, so
  // neither side loses an entry.
  EXPECT_EQ(ips_in(f.game("b", Kind::Servers)), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // a deletes beta; b then gets the list without it.
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
  // The baseline of a is {alpha, beta}. Its file lacks beta, so that is a deletion; the shared
  // gamma is not in the baseline, so that is an addition. The result is {alpha, gamma}.
  EXPECT_EQ(ips_in(f.game("a", Kind::Servers)), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(f.sync("b", Kind::Servers)->tag, Tag::Synced);
  // The file of b still holds beta, but so does b's baseline, so beta's absence from the shared
  // list counts as a deletion elsewhere and beta does not come back.
  EXPECT_EQ(ips_in(f.game("b", Kind::Servers)), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_FALSE(fs::exists(sync_record_path(f.inst("b"), Kind::Servers, RecordWhich::Pending)));
}

TEST(SyncPoint, NoChangeWritesNoFile) {
  Fixture f;
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  ASSERT_TRUE(f.sync("a", Kind::Servers));
  ASSERT_TRUE(f.sync("a", Kind::Servers));
  // These are the three files an ordinary sync point could rewrite; the join and one more sync
  // point have already run, so their content is settled.
  const fs::path files[] = {f.game("a", Kind::Servers), f.shared(Kind::Servers),
                            sync_record_path(f.inst("a"), Kind::Servers, RecordWhich::Baseline)};
  std::vector<fs::file_time_type> before;
  for (const auto& file : files) {
    // Moving the times back an hour makes a rewrite visible even where the file clock is coarse.
    // The time is read back because the file system may round what it stores.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    before.push_back(fs::last_write_time(file));
  }
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
  for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(fs::last_write_time(files[i]), before[i]) << files[i];
  // Had the shared copy been replaced, its earlier version would be in this directory.
  EXPECT_FALSE(fs::exists(f.root / "shared" / "settings" / "backups"));
}

// After a sync point every side holds the same list; one side then changes a single member or the
// order, far down the list, and the next sync point must still see it.
TEST(SyncPoint, ServersChangedOnOneSideAfterASync) {
  // Unlike servers_dat, sets a name for each entry, so a case can change a member while the
  // address stays the same.
  const auto list = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
    SyncServerList out;
    for (const auto& [ip, name] : entries) {
      worlds::SyncServerEntry e;
      e["ip"] = nbt::Tag{std::string(ip)};
      e["name"] = nbt::Tag{std::string(name)};
      out.push_back(std::move(e));
    }
    return *servers_dat_bytes(out);
  };
  // Joins address and name into one string such as "c=X", so a single comparison covers both, and
  // the order too.
  const auto names_in = [](const fs::path& file) {
    const auto parsed = worlds::parse_servers_dat(read_file(file));
    std::vector<std::string> out;
    for (const auto& e : *parsed)
      out.push_back(std::get<std::string>(e.at("ip").value) + "=" + std::get<std::string>(e.at("name").value));
    return out;
  };
  const std::string synced = list({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  // Every case starts from the baseline a, b, c; own and shared then replace the two sides. In
  // "renamed here" only the game file has X for c while the shared copy still has the baseline's
  // C, so X is the change and reaches both sides. In the last case the shared file goes back to
  // the order a, b, c.
  const struct {
    const char* what;
    std::string own, shared;
    std::vector<std::string> game_after, shared_after;
  } cases[] = {
      {"nothing", synced, synced, {"a=A", "b=B", "c=C"}, {"a=A", "b=B", "c=C"}},
      {"renamed here", list({{"a", "A"}, {"b", "B"}, {"c", "X"}}), synced, {"a=A", "b=B", "c=X"}, {"a=A", "b=B", "c=X"}},
      {"renamed elsewhere", synced, list({{"a", "A"}, {"b", "B"}, {"c", "X"}}), {"a=A", "b=B", "c=X"},
       {"a=A", "b=B", "c=X"}},
      {"reordered elsewhere: this list's order holds", synced, list({{"c", "C"}, {"b", "B"}, {"a", "A"}}),
       {"a=A", "b=B", "c=C"}, {"a=A", "b=B", "c=C"}},
  };
  for (const auto& c : cases) {
    // A new root for each case, so no record or backup carries over.
    Fixture f;
    write_file(f.game("a", Kind::Servers), synced);
    ASSERT_TRUE(f.sync("a", Kind::Servers)) << c.what;
    write_file(f.game("a", Kind::Servers), c.own);
    // Writing the shared file directly stands for a sync of some other instance; the records of a
    // know nothing of it.
    write_file(f.shared(Kind::Servers), c.shared);
    EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced) << c.what;
    EXPECT_EQ(names_in(f.game("a", Kind::Servers)), c.game_after) << c.what;
    EXPECT_EQ(names_in(f.shared(Kind::Servers)), c.shared_after) << c.what;
  }
}

// A baseline whose data is no server list is damaged, even where both sides hold the same list.
TEST(SyncPoint, ServersBaselineNotAListFailsThoughBothSidesAgree) {
  Fixture f;
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  ASSERT_TRUE(f.sync("a", Kind::Servers));
  // The record goes through the normal writer, and only its data, a bare integer tag, is wrong for
  // a server list.
  ASSERT_TRUE(write_sync_record(f.inst("a"), Kind::Servers, RecordWhich::Baseline,
                                {f.facts.version, std::nullopt, nbt::Tag{std::int32_t{1}}}));
  const auto failed = f.sync("a", Kind::Servers);
  ASSERT_FALSE(failed);
  const auto* file = failed.error().get<v::SettingsSyncFile>();
  ASSERT_TRUE(file);
  // The error must name the records, since the game file and the shared copy are both sound here.
  EXPECT_EQ(file->file, SyncFile::Records);
  EXPECT_EQ(file->reason, FileReason::Damaged);
}

// Nothing changed, but the instance moved to a game before 1.19: its file loses the hidden entry,
// the shared list keeps it.
TEST(SyncPoint, UnchangedServersDropHiddenEntriesForAnOlderGame) {
  Fixture f;
  SyncServerList servers;
  for (const char* ip : {"a", "b"}) {
    worlds::SyncServerEntry e;
    e["ip"] = nbt::Tag{std::string(ip)};
    servers.push_back(std::move(e));
  }
  servers[1]["hidden"] = nbt::Tag{std::int8_t{1}};
  write_file(f.game("a", Kind::Servers), *servers_dat_bytes(servers));
  ASSERT_TRUE(f.sync("a", Kind::Servers));
  // Only the facts change: both files still hold {a, b} and agree with the baseline, so the
  // rewrite of the game file comes from the version alone.
  f.facts = release_facts("1.18.2", 2975);
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
  EXPECT_EQ(ips_in(f.game("a", Kind::Servers)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"a", "b"}));
  // The next sync point finds its baseline the file's and changes nothing more.
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
  EXPECT_EQ(ips_in(f.game("a", Kind::Servers)), (std::vector<std::string>{"a"}));
  // If the baseline still listed b, its absence from the game file would look like a deletion by
  // the player, and b would vanish from the shared list too.
  EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"a", "b"}));
}

// Joining completes with no list on either side: it leaves a baseline, yet creates neither list
// file.
TEST(SyncPoint, NothingAnywhereJoinsWithAnEmptyBaseline) {
  Fixture f;
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Joined);
  EXPECT_FALSE(fs::exists(f.shared(Kind::Servers)));
  EXPECT_FALSE(fs::exists(f.game("a", Kind::Servers)));
  EXPECT_TRUE(fs::exists(sync_record_path(f.inst("a"), Kind::Servers, RecordWhich::Baseline)));
}

TEST(SyncPoint, DamagedOwnFileResetsOnlyThatKindsRecords) {
  Fixture f;
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  ASSERT_TRUE(f.sync("a", Kind::Servers));
  write_file(f.game("a", Kind::Servers), "not nbt");
  const auto failed = f.sync("a", Kind::Servers);
  ASSERT_FALSE(failed);
  const auto* file = failed.error().get<v::SettingsSyncFile>();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file, SyncFile::Game);
  EXPECT_EQ(file->reason, FileReason::Damaged);
  // Without this reset, the repaired file {beta} would be compared with the baseline {alpha}, and
  // alpha would count as deleted by the player.
  EXPECT_FALSE(fs::exists(sync_record_path(f.inst("a"), Kind::Servers, RecordWhich::Baseline)));
  EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha"}));  // shared copy kept
  write_file(f.game("a", Kind::Servers), servers_dat({"beta"}));
  // Joined rather than Synced shows that the instance starts over, with a join that unites lists
  // instead of applying deletions.
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Joined);
}

TEST(SyncPoint, DamagedSharedCopyFailsAndKeepsEverything) {
  Fixture f;
  write_file(f.shared(Kind::Servers), "junk");
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  const auto failed = f.sync("a", Kind::Servers);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().get<v::SettingsSyncFile>()->file, SyncFile::Shared);
  // The failed sync point leaves the damaged bytes as they were, so they can still be backed up
  // below.
  EXPECT_EQ(read_file(f.shared(Kind::Servers)), "junk");
  // The repair: this instance's file becomes the shared copy, the damaged one a backup.
  const auto guard = shared_sync_dir(f.root);
  // Called directly because Fixture::sync only covers run_sync_point. It answers Synced although a
  // never completed a join.
  EXPECT_EQ(replace_shared_copy(f.inst("a"), guard, f.facts, Kind::Servers)->tag, Tag::Synced);
  EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha"}));
  // The old copy is kept byte for byte, even though it does not parse.
  EXPECT_EQ(read_file(f.root / "shared" / "settings" / "backups" / "servers.dat.1"), "junk");
}

// A file held by another program (no_access, which root meets only through the test seam): the
// sync point fails naming it, and nothing else changes.
TEST(SyncPoint, FilesThatCannotBeReadOrWritten) {
  // The name selects the file whose access fails; the role is what the error must report for it.
  struct Case {
    std::string name;
    SyncFile role;
  };
  const Case cases[] = {{"servers.dat", SyncFile::Game}, {"servers.baseline", SyncFile::Records}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
    ASSERT_TRUE(f.sync("a", Kind::Servers));
    // Leaves a change waiting to be synced, so a sync point that went on despite the fault would
    // show up as beta in the shared list.
    write_file(f.game("a", Kind::Servers), servers_dat({"alpha", "beta"}));
    // The busy error given here must surface as FileReason::NoAccess; an empty optional lets every
    // other path through.
    set_file_fault_for_tests([&](const fs::path& p) -> std::optional<std::error_code> {
      if (p.filename() == c.name) return std::make_error_code(std::errc::device_or_resource_busy);
      return std::nullopt;
    });
    const auto failed = f.sync("a", Kind::Servers);
    // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
    // hook refers to the loop's c.
    set_file_fault_for_tests({});
    ASSERT_FALSE(failed);
    const auto* file = failed.error().get<v::SettingsSyncFile>();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file, c.role);
    EXPECT_EQ(file->reason, FileReason::NoAccess);
    EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha"}));
    // A file that cannot be reached keeps its baseline, unlike a damaged one. That is why the
    // retry below answers Synced and still carries beta over as an addition.
    EXPECT_TRUE(fs::exists(sync_record_path(f.inst("a"), Kind::Servers, RecordWhich::Baseline)));
    EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
    EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
  }
}

TEST(SyncPoint, BackupsKeepThreeVersions) {
  Fixture f;
  const char* lists[] = {"one", "two", "three", "four", "five"};
  for (const char* ip : lists) {
    // Replacing the only address counts as a deletion plus an addition, so each round leaves the
    // shared copy with just the new entry.
    write_file(f.game("a", Kind::Servers), servers_dat({ip}));
    ASSERT_TRUE(f.sync("a", Kind::Servers));
  }
  const fs::path backups = f.root / "shared" / "settings" / "backups";
  // The shared copy now holds "five". The newest earlier version is .1, so "four", "three" and
  // "two" fill the three places and "one" has dropped out.
  EXPECT_EQ(read_file(backups / "servers.dat.1"), servers_dat({"four"}));
  EXPECT_EQ(read_file(backups / "servers.dat.2"), servers_dat({"three"}));
  EXPECT_EQ(read_file(backups / "servers.dat.3"), servers_dat({"two"}));
  EXPECT_FALSE(fs::exists(backups / "servers.dat.4"));
}

// After a failure at each checkpoint, the next sync point leaves the game file, the shared copy
// and the baseline in agreement.
TEST(SyncPoint, EachCheckpointFailingThenANormalSyncPoint) {
  for (const auto at : {kAfterCapture, kAfterPending, kAfterInstance}) {
    SCOPED_TRACE(std::string(at));
    Fixture f;
    write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
    // With a synced first, b's join meets a shared list that differs from its own, so both b's
    // file and the shared copy have to change.
    ASSERT_TRUE(f.sync("a", Kind::Servers));
    write_file(f.game("b", Kind::Servers), servers_dat({"beta"}));
    f.fail_at = std::string(at);
    const auto failed = f.sync("b", Kind::Servers);
    ASSERT_FALSE(failed);
    // A checkpoint has no file of its own, so the I/O error carries the checkpoint's name in its
    // path.
    EXPECT_EQ(failed.error().get<v::Io>()->path, std::string(at));
    f.fail_at.clear();
    // The tag is not checked, only success: what counts is that the files agree, whichever way the
    // retry gets there.
    ASSERT_TRUE(f.sync("b", Kind::Servers));
    EXPECT_EQ(ips_in(f.game("b", Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(fs::exists(sync_record_path(f.inst("b"), Kind::Servers, RecordWhich::Pending)));
    // A third sync point changes nothing: the baseline describes the file.
    EXPECT_EQ(f.sync("b", Kind::Servers)->tag, Tag::Synced);
    EXPECT_EQ(ips_in(f.game("b", Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
  }
}

TEST(SyncPoint, PendingRecordPromotedOrDropped) {
  Fixture f;
  write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
  const auto pending = sync_record_path(f.inst("a"), Kind::Servers, RecordWhich::Pending);
  // The file holds the pending content: it becomes the baseline, and the sync point merges.
  auto list = worlds::parse_servers_dat(servers_dat({"alpha"}));
  // The record is built from the same list the game file holds, as if a run had stopped after
  // writing that file.
  ASSERT_TRUE(write_sync_record(f.inst("a"), Kind::Servers, RecordWhich::Pending,
                                record_from_payload(f.facts, SyncPayload{*list})));
  // Synced, not Joined, although no baseline was ever written: the promoted pending record served
  // as one.
  EXPECT_EQ(f.sync("a", Kind::Servers)->tag, Tag::Synced);
  EXPECT_FALSE(fs::exists(pending));
  // A pending record the file does not hold goes; without a baseline the sync point joins.
  Fixture g;
  write_file(g.game("a", Kind::Servers), servers_dat({"alpha"}));
  auto other = worlds::parse_servers_dat(servers_dat({"zeta"}));
  // The record says zeta while the file says alpha, as if a run had stopped before the game file
  // was written.
  ASSERT_TRUE(write_sync_record(g.inst("a"), Kind::Servers, RecordWhich::Pending,
                                record_from_payload(g.facts, SyncPayload{*other})));
  EXPECT_EQ(g.sync("a", Kind::Servers)->tag, Tag::Joined);
  // Content from the dropped record must not leak into the list, so zeta is absent.
  EXPECT_EQ(ips_in(g.game("a", Kind::Servers)), (std::vector<std::string>{"alpha"}));
}

TEST(SyncPoint, OptionsJoinSetsAsideOnlyWhenTheFileChanges) {
  Fixture f;
  // The shared copy has lang, which the game file below lacks, and the file has modelPart_hat,
  // which the shared copy lacks.
  OptionValues shared{{"fov", worlds::FloatText{"0.75"}}, {"lang", std::string("ru_ru")}};
  write_file(f.shared(Kind::Options), write_shared_options(shared));
  write_file(f.game("a", Kind::Options), "version:3953\nfov:0.5\nmodelPart_hat:true\n");
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Joined);
  // Only fov takes the shared value. The version line and modelPart_hat stay, and lang is not
  // added to a file that had no such line.
  EXPECT_EQ(read_file(f.game("a", Kind::Options)), "version:3953\nfov:0.75\nmodelPart_hat:true\n");
  ASSERT_EQ(f.disposed.size(), 1u);
  EXPECT_EQ(f.disposed[0].filename(), "options (before shared settings).txt");
  // The copy is gone from the game directory because the fixture's dispose removed it.
  EXPECT_FALSE(fs::exists(f.disposed[0]));
  // The shared copy gained this instance's own option.
  EXPECT_TRUE(read_shared_options(read_file(f.shared(Kind::Options)))->contains("modelPart_hat"));
  // Later sync points never set aside.
  write_file(f.shared(Kind::Options), write_shared_options({{"fov", worlds::FloatText{"1.0"}}}));
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Synced);
  EXPECT_EQ(f.disposed.size(), 1u);
  // The shared copy was rewritten without modelPart_hat, yet the line stays: an option missing
  // there is no deletion, unlike an entry missing from a server list.
  EXPECT_EQ(read_file(f.game("a", Kind::Options)), "version:3953\nfov:1.0\nmodelPart_hat:true\n");
}

TEST(SyncPoint, TrashRefusingTheSetAsideCopyLeavesTheFile) {
  Fixture f;
  f.dispose_fails = true;
  write_file(f.shared(Kind::Options), write_shared_options({{"fov", worlds::FloatText{"0.75"}}}));
  write_file(f.game("a", Kind::Options), "version:3953\nfov:0.5\n");
  const auto failed = f.sync("a", Kind::Options);
  ASSERT_FALSE(failed);
  // The refusal is reported against the game file, since that is the file the join was about to
  // change.
  EXPECT_EQ(failed.error().get<v::SettingsSyncFile>()->file, SyncFile::Game);
  EXPECT_EQ(read_file(f.game("a", Kind::Options)), "version:3953\nfov:0.5\n");
  // A refusing dispose removes nothing, so the sync point itself must leave no set-aside copy
  // behind.
  EXPECT_FALSE(fs::exists(f.inst("a") / ".minecraft" / "options (before shared settings).txt"));
}

TEST(SyncPoint, OptionsWaitAndDowngradeRejoins) {
  Fixture f;
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Waiting);  // no options.txt yet
  // The file says 3700 while the facts say 3953, so the installed game has not saved its options
  // yet, and the sync point waits for that save.
  write_file(f.game("a", Kind::Options), "version:3700\nfov:0.5\n");
  const auto other = f.sync("a", Kind::Options);
  EXPECT_EQ(other->tag, Tag::Waiting);
  EXPECT_EQ(other->waiting, WaitReason::GameSave);
  write_file(f.game("a", Kind::Options), "version:3953\nfov:0.5\n");
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Joined);
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Synced);
  // Moves the instance back from 3953 to 3700. The file below states 3700 as well, so the sync
  // point need not wait, and it joins afresh instead of using the records of the newer game.
  f.facts = release_facts("1.20.4", 3700);
  write_file(f.game("a", Kind::Options), "version:3700\nfov:0.5\n");
  EXPECT_EQ(f.sync("a", Kind::Options)->tag, Tag::Joined);
}

TEST(SyncPoint, HotbarsFromANewerGame) {
  Fixture f;
  write_file(f.shared(Kind::Hotbars), hotbar_bytes(4000, true));
  write_file(f.game("a", Kind::Hotbars), hotbar_bytes(3953, false));
  // The shared hotbars carry 4000 and the instance 3953, so they are refused, both for a first
  // join and for an instance that has already joined.
  EXPECT_EQ(f.sync("a", Kind::Hotbars, Join::UseShared)->tag, Tag::OlderThanShared);
  EXPECT_EQ(f.sync("a", Kind::Hotbars, Join::Done)->tag, Tag::OlderThanShared);
  // MakeShared is the way past the refusal: the older file replaces the newer shared copy whole,
  // as the byte comparison below shows.
  EXPECT_EQ(f.sync("a", Kind::Hotbars, Join::MakeShared)->tag, Tag::Joined);
  EXPECT_EQ(read_file(f.shared(Kind::Hotbars)), hotbar_bytes(3953, false));
}

TEST(VersionGates, AtTheirEdges) {
  // History is judged by the version text, so "24w14a" is refused despite its 3800. Options go by
  // number, so "x" passes from 1519 to 5023. Vanilla 1.12.2 gives a different refusal for options
  // than for hotbars, and servers pass even when the game is not installed.
  const struct {
    GameVersionFacts facts;
    Kind kind;
    std::optional<Unsupported> refusal;
  } cases[] = {
      {release_facts("1.20.1", 3465), Kind::History, Unsupported::HistoryTooOld},
      {release_facts("1.20.2", 3578), Kind::History, std::nullopt},
      {release_facts(" 1.20.4 ", 3700), Kind::History, std::nullopt},
      {release_facts("24w14a", 3800), Kind::History, Unsupported::HistoryTooOld},
      {release_facts("1.20.2-pre1", 3800), Kind::History, Unsupported::HistoryTooOld},
      {release_facts("x", 1518), Kind::Options, Unsupported::OptionsTooOld},
      {release_facts("x", 1519), Kind::Options, std::nullopt},
      {release_facts("x", 5023), Kind::Options, std::nullopt},
      {release_facts("x", 5024), Kind::Options, Unsupported::OptionsTooNew},
      {{"1.13.1", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla}, Kind::Options, std::nullopt},
      {{"1.12.2", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla}, Kind::Options,
       Unsupported::OptionsTooOld},
      {{"1.12.2", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla}, Kind::Hotbars,
       Unsupported::HotbarsNotRecorded},
      {{"23w01a", FactsState::NotRelease, 3300, ReleaseFlag::No, LoaderKind::Vanilla}, Kind::Options,
       Unsupported::OptionsNotRelease},
      {{"1.21", FactsState::NotInstalled, 0, ReleaseFlag::Unknown, LoaderKind::Vanilla}, Kind::Servers, std::nullopt},
      {{"1.21", FactsState::NotInstalled, 0, ReleaseFlag::Unknown, LoaderKind::Vanilla}, Kind::Hotbars,
       Unsupported::HotbarsNotInstalled},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kind_gate(c.kind, c.facts), c.refusal) << c.facts.version << " " << c.facts.data_version;
  // kind_gate only tells whether there is a refusal, so the number assumed for 1.13.1 is checked
  // on the version gate itself.
  EXPECT_EQ(sync_version_gate({"1.13.1", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla}).data_version,
            1628);
}

// The driver of the kill test, run before main in a copy of this program: one sync point of
// instance b, parked at QUARNEL_TEST_SYNC_STOP_AT until the test kills it.
const bool kill_driver = [] {
  const char* root = std::getenv("QUARNEL_TEST_SYNC_ROOT");
  // The initializer runs at every start of this program; without the variable it does nothing and
  // the tests run as usual.
  if (!root) return false;
  const auto guard = shared_sync_dir(root);
  // The same facts as the fixture's default, so the parent's later sync point sees b under the
  // same game version.
  const auto facts = release_facts("1.21", 3953);
  auto done = run_sync_point(fs::path(root) / "instances" / "b", guard, facts, Kind::Servers, Join::UseShared,
                             standard_environment());
  // Reached only if no checkpoint parked the process. The parent then reads this line in place of
  // "stopped", and its comparison fails with the reason in view.
  std::printf("not stopped: %s\n", done ? "synced" : done.error().message().c_str());
  // _exit does not flush stdio buffers, so without this the line could be lost on its way to the
  // parent.
  std::fflush(stdout);
  ::_exit(1);
}();

// Unlike a failing checkpoint, a kill runs no destructors and no error handling, so only what is
// already on disk can help the next sync point.
TEST(SyncPoint, KilledAtEachCheckpointThenANormalSyncPoint) {
  for (const auto at : {kAfterCapture, kAfterPending, kAfterInstance}) {
    SCOPED_TRACE(std::string(at));
    Fixture f;
    write_file(f.game("a", Kind::Servers), servers_dat({"alpha"}));
    ASSERT_TRUE(f.sync("a", Kind::Servers));
    write_file(f.game("b", Kind::Servers), servers_dat({"beta"}));
    // Starts this executable again through the /proc link. The root variable turns the child into
    // the driver, and the other one picks where it parks.
    const auto printed = testing::run_until_first_line_then_kill(
        fs::read_symlink("/proc/self/exe").string(), {},
        {{"QUARNEL_TEST_SYNC_STOP_AT", std::string(at)}, {"QUARNEL_TEST_SYNC_ROOT", f.root.string()}});
    // Proves that the child was parked at the checkpoint when killed; any other line means it ran
    // past it.
    ASSERT_EQ(printed, "stopped\n");
    ASSERT_TRUE(f.sync("b", Kind::Servers));
    EXPECT_EQ(ips_in(f.game("b", Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(ips_in(f.shared(Kind::Servers)), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(fs::exists(sync_record_path(f.inst("b"), Kind::Servers, RecordWhich::Pending)));
    // Searches the whole root, since a write cut short could leave its temporary file beside any
    // of the targets.
    for (const auto& entry : fs::recursive_directory_iterator(f.root))
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

}  // namespace
}  // namespace quarnel::settings_sync
