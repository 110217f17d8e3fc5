/*
 * Runs the copy engine on real temporary folders and checks both the returned outcome and what is
 * left on disk. The Engine fixture seeds one file that exists on both sides and one that is new,
 * so a single run exercises replacing and adding. Further tests inject failures through
 * TransferEnv, kill a forked child in mid-run to check the cleanup and recovery that follow, and
 * check how the command layer claims the two instances.
 */
#include "transfer/engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "instances/store.hpp"
#include "mods/txn/txn.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"
#include "transfer/commands.hpp"

namespace quarnel::transfer {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using instances::TransferItemId;
using testing::write_file;

// The seeded files make a.schem the conflict, with old-a in the target and new-a in the source,
// and d/b.schem the addition, whose folder the target does not have yet.
struct Engine : ::testing::Test {
  testing::TempDir dir;
  fs::path source = dir.path() / "src" / ".minecraft";
  fs::path target = dir.path() / "dst";
  fs::path game = target / ".minecraft";
  std::vector<TransferProgress> seen;
  std::vector<fs::path> recycled;
  TransferEnv env = default_transfer_env();
  TransferProgressFn progress = [this](const TransferProgress& p) { seen.push_back(p); };

  void SetUp() override {
    env.recycle = [this](const fs::path& p) -> std::optional<std::string> {
      recycled.push_back(p);
      std::error_code ec;
      fs::remove_all(p, ec);
      return std::nullopt;
    };
    write_file(source / "schematics" / "a.schem", "new-a");
    write_file(source / "schematics" / "d" / "b.schem", "new-b");
    write_file(game / "schematics" / "a.schem", "old-a");
  }

  Result<TransferOutcome> run(OnConflict on_conflict, TransferSelection sel = {{TransferItemId::Schematics}, {}}) {
    return transfer_engine_run(source, target, "Source", "Target: main!", sel, on_conflict, env, progress);
  }
};

TEST_F(Engine, ReplaceSetsTheOldFileAsideAndTheTrashTakesIt) {
  auto out = run(OnConflict::Replace);
  ASSERT_TRUE(out) << out.error().message();
  // Both files count as copied, and a.schem counts once more as replaced.
  EXPECT_EQ(*out, (TransferOutcome{2, 1, 0, 0, std::nullopt}));
  EXPECT_EQ(testing::read_file(game / "schematics" / "a.schem"), "new-a");
  EXPECT_EQ(testing::read_file(game / "schematics" / "d" / "b.schem"), "new-b");
  ASSERT_EQ(recycled.size(), 1u);
  // The colon and the exclamation mark of the target name become underscores in the folder name.
  // The name ends in a local time that varies, so only the prefix is compared.
  EXPECT_EQ(recycled[0].filename().string().rfind("Replaced by Quarnel \u2013 Target_ main_ \u2013 ", 0), 0u);
  EXPECT_EQ(seen, (std::vector<TransferProgress>{{TransferPhase::Copying, 1, 2}, {TransferPhase::Copying, 2, 2},
                                                 {TransferPhase::Placing, 1, 2}, {TransferPhase::Placing, 2, 2}}));
  EXPECT_FALSE(fs::exists(target / "quarnel" / "transfer"));
  EXPECT_FALSE(fs::exists(target / "quarnel" / "replaced"));
  EXPECT_TRUE(mods::txn::open_txns(target)->empty());
}

// Only d/b.schem is placed. As a.schem is not touched, nothing is set aside and the Trash must not
// be called.
TEST_F(Engine, KeepExistingLeavesTheTargetFile) {
  auto out = run(OnConflict::KeepExisting);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (TransferOutcome{1, 0, 1, 0, std::nullopt}));
  EXPECT_EQ(testing::read_file(game / "schematics" / "a.schem"), "old-a");
  EXPECT_TRUE(recycled.empty());
}

TEST_F(Engine, DotFoldersAndOtherFoldersCopy) {
  write_file(source / ".voxy" / "saves" / "s.db", "voxy");
  write_file(source / "screenshots" / "p.png", "png");
  auto out = run(OnConflict::Replace, {{TransferItemId::Voxy}, {"screenshots"}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->copied, 2u);
  EXPECT_EQ(testing::read_file(game / ".voxy" / "saves" / "s.db"), "voxy");
  EXPECT_EQ(testing::read_file(game / "screenshots" / "p.png"), "png");
  // A managed folder name cannot be passed as an other folder; the error carries the rejected
  // name.
  auto managed = run(OnConflict::Replace, {{}, {"mods"}});
  ASSERT_FALSE(managed);
  EXPECT_EQ(managed.error().get<v::TransferInvalidSelection>()->name, "mods");
}

// The second pass over the same item meets the staged copy from the first. The error path lies in
// the staging tree, which shows that the run stopped before placing, so the target still has old-a
// and no folder d.
TEST_F(Engine, OneItemTwiceFailsOnItsStagedPath) {
  auto out = run(OnConflict::Replace, {{TransferItemId::Schematics, TransferItemId::Schematics}, {}});
  ASSERT_FALSE(out);
  const auto* failed = out.error().get<v::TransferFailed>();
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->cause->get<v::Io>()->path.find("/stage/schematics/schematics/"), std::string::npos);
  EXPECT_EQ(testing::read_file(game / "schematics" / "a.schem"), "old-a");
  EXPECT_FALSE(fs::exists(game / "schematics" / "d"));
}

// Each case breaks the placing step in its own way and expects the same end state: old-a is back
// in place and no transaction stays open. A file that someone else created meanwhile must survive
// the undo.
TEST_F(Engine, PlacingFailuresAreUndone) {
  struct Case {
    const char* name;
    std::function<void(TransferEnv&)> arrange;
    std::string details;
  };
  const Case cases[] = {
      {"a file appears between the check and the rename",
       [](TransferEnv& e) {
         e.before_place = [](const fs::path& to) {
           if (to.filename() == "b.schem") write_file(to, "appeared");
         };
       },
       "a file appeared here during the copy; it was left as it is"},
      {"the rename crosses devices",
       [](TransferEnv& e) {
         e.rename = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); };
       },
       "this folder links to another drive; Quarnel does not copy across drives"},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp only assigns recycle, so the whole environment is reset here; otherwise before_place
    // from the first case would still run in the second.
    env = default_transfer_env();
    c.arrange(env);
    auto out = run(OnConflict::Replace);
    ASSERT_FALSE(out) << c.name;
    const auto* failed = out.error().get<v::TransferFailed>();
    ASSERT_TRUE(failed) << c.name << ": " << out.error().message();
    EXPECT_EQ(failed->cause->get<v::Io>()->details, c.details) << c.name;
    EXPECT_EQ(testing::read_file(game / "schematics" / "a.schem"), "old-a") << c.name;
    EXPECT_TRUE(mods::txn::open_txns(target)->empty()) << c.name;
    if (c.details.starts_with("a file")) {
      EXPECT_EQ(testing::read_file(game / "schematics" / "d" / "b.schem"), "appeared");
      // The foreign file is kept by the undo, so the test removes it itself. The next case expects
      // folder d not to exist.
      fs::remove_all(game / "schematics" / "d");
    } else {
      EXPECT_FALSE(fs::exists(game / "schematics" / "d")) << c.name;
    }
  }
}

TEST_F(Engine, AGameFolderOnAnotherDeviceIsRefusedAndUndone) {
  struct stat here {}, shm {};
  // The check needs two different devices. Where the temporary folder and /dev/shm share one, a
  // rename between them would succeed and prove nothing.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another device here";
  }
  // This folder only lends its unique name to the one created by hand under /dev/shm. That one has
  // no owner to delete it, so it is removed right after the run, before an assertion can leave the
  // test.
  testing::TempDir other;
  const fs::path away = fs::path("/dev/shm") / other.path().filename();
  fs::create_directories(away);
  fs::remove_all(game);
  fs::create_directory_symlink(away, game);
  auto out = run(OnConflict::Replace);
  std::error_code ec;
  fs::remove_all(away, ec);
  ASSERT_FALSE(out);
  const auto* failed = out.error().get<v::TransferFailed>();
  ASSERT_TRUE(failed) << out.error().message();
  EXPECT_EQ(failed->cause->get<v::Io>()->details,
            "this folder links to another drive; Quarnel does not copy across drives");
  EXPECT_TRUE(mods::txn::open_txns(target)->empty());
}

// Tests both sides of the limit: with extra 0 the old file has exactly 1073741824 bytes and is
// recycled, with extra 1 it has 1073741825 and stays on disk under the reported path.
TEST_F(Engine, TheTrashTakesAtMostOneGibibyteOfReplacedFiles) {
  for (const std::uint64_t extra : {0u, 1u}) {
    SetUp();
    // Without this the folder recycled in the first round would still be listed in the second,
    // which expects none.
    recycled.clear();
    fs::resize_file(game / "schematics" / "a.schem", 1073741824ull + extra);
    auto out = run(OnConflict::Replace);
    ASSERT_TRUE(out) << out.error().message();
    if (extra == 0) {
      EXPECT_EQ(recycled.size(), 1u);
      EXPECT_FALSE(out->replaced_kept_at);
    } else {
      EXPECT_TRUE(recycled.empty());
      ASSERT_TRUE(out->replaced_kept_at);
      EXPECT_EQ(fs::file_size(fs::path(*out->replaced_kept_at) / "schematics" / "a.schem"), 1073741825u);
      fs::remove_all(target / "quarnel" / "replaced");
    }
  }
}

// Runs the copy in a child that is killed at the given point.
void run_killed(Engine& t, TransferPhase phase) {
  // A separate process is needed because SIGKILL cannot be caught: no destructor or rollback runs,
  // so the disk is left as a sudden stop would leave it.
  const pid_t child = ::fork();
  if (child == 0) {
    TransferProgressFn die = [phase](const TransferProgress& p) {
      // Fires on the first report of the phase, so with two files the child dies at 1 of 2.
      if (p.phase == phase) ::raise(SIGKILL);
    };
    (void)transfer_engine_run(t.source, t.target, "Source", "Target", {{TransferItemId::Schematics}, {}},
                              OnConflict::Replace, t.env, die);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A run that never reached the phase would leave through _exit(0) and fail here, so the callers'
  // checks do not pass on a finished copy.
  ASSERT_TRUE(WIFSIGNALED(status));
}

// The dead run leaves its staging folder behind. A later run must clear that as well as its own,
// without a separate recovery step.
TEST_F(Engine, KilledWhileCopyingTheNextRunSweeps) {
  run_killed(*this, TransferPhase::Copying);
  ASSERT_FALSE(fs::is_empty(target / "quarnel" / "transfer"));
  auto out = run(OnConflict::Replace);
  ASSERT_TRUE(out);
  EXPECT_FALSE(fs::exists(target / "quarnel" / "transfer"));
}

TEST_F(Engine, KilledWhilePlacingTheNextStartUndoes) {
  run_killed(*this, TransferPhase::Placing);
  // Death during placing leaves the transaction open on disk, which is what recover_txn works
  // from.
  EXPECT_EQ(mods::txn::open_txns(target)->size(), 1u);
  const auto report = mods::txn::recover_txn(target, mods::txn::unix_millis(std::chrono::system_clock::now()), true);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].outcome, mods::txn::RecoveredTxn::Outcome::Restored);
  // Recovery is given only the target, so the name Source in this line has to come from what the
  // killed run recorded on disk.
  EXPECT_EQ(mods::txn::recovery_entry_line("Target", "t", report[0]),
            "[update-recovery] «Target» (t): undid a copy of data from «Source» that was cut off");
  EXPECT_EQ(testing::read_file(game / "schematics" / "a.schem"), "old-a");
  EXPECT_FALSE(fs::exists(game / "schematics" / "d" / "b.schem"));
  EXPECT_TRUE(mods::txn::open_txns(target)->empty());
}

TEST(TransferCommand, ClaimsTargetFirstThenSource) {
  testing::TempDataRoot home;
  const data_root::DataRoot root(home.default_data_root());
  const auto make = [&](const char* name) {
    instances::NewInstance spec;
    spec.name = name;
    spec.mc_version = "1.20.1";
    return write_new_instance(root, spec)->id;
  };
  const std::string a = make("Alpha"), b = make("Beta");
  const TransferSelection sel{{TransferItemId::Schematics}, {}};
  const auto run = [&] {
    return transfer_mod_data_body(root, a, b, sel, OnConflict::Replace, default_transfer_env(), {});
  };
  // With the target running, the refusal must name the target's role and its display name, not its
  // id.
  process::games().add_running({b, "acc", 1, 1024});
  auto busy = run();
  process::games().remove_running(b);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().get<v::TransferInstanceBusy>()->role, error::TransferRole::Target);
  EXPECT_EQ(busy.error().get<v::TransferInstanceBusy>()->instance_name, "Beta");

  // The source is only starting here, which must block the copy just as running does. The target
  // is claimed by then, so this path also tests that its claim is released.
  ASSERT_TRUE(process::games().begin_start(a));
  auto starting = run();
  process::games().end_start(a);
  ASSERT_FALSE(starting);
  EXPECT_EQ(starting.error().get<v::TransferInstanceBusy>()->role, error::TransferRole::Source);
  EXPECT_TRUE(process::claim_write(b));  // the target's claim was given back

  // Copying an instance onto itself is refused as an invalid selection that carries the id.
  auto same = transfer_mod_data_body(root, a, a, sel, OnConflict::Replace, default_transfer_env(), {});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().get<v::TransferInvalidSelection>()->name, a);

  // During a copy neither instance can be launched.
  TransferEnv env = default_transfer_env();
  // Starts false, so the test also fails if the hook never runs. The source file written next is
  // what gives the copy something to place and thus makes the hook run while both instances are
  // claimed.
  bool refused_launch = false;
  write_file(root.instances_dir() / a / ".minecraft" / "schematics" / "x", "x");
  env.before_place = [&](const fs::path&) {
    refused_launch = !process::admit_launch(a) && !process::admit_launch(b);
  };
  auto done = transfer_mod_data_body(root, a, b, sel, OnConflict::Replace, env, {});
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->copied, 1u);
  EXPECT_TRUE(refused_launch);
}

}  // namespace
}  // namespace quarnel::transfer
