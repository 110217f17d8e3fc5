/*
 * Runs migrations on real temporary folders and compares the outcome's JSON, the folder trees
 * before and after, and the progress messages. Many tests go through run(), which migrates a world
 * from "src" to "dst" and collects progress in the fixture. Failures are made by replacing single
 * functions of FsOps, so the code around them does its real work. CrossDevice puts the target's
 * saves on another device to force a move to copy, and the remaining tests call single steps such
 * as staging, relinking and source removal directly.
 */
#include "world_migration/migrate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datapacks/library.hpp"
#include "datapacks/registry.hpp"
#include "process/instance_claims.hpp"
#include "world_migration/cleanup.hpp"
#include "world_migration/migration_test_support.hpp"
#include "world_migration/relink.hpp"
#include "worlds/leftovers.hpp"
#include "worlds/session_lock_test_support.hpp"
#include "worlds/worlds_test_support.hpp"

namespace quarnel::world_migration {
namespace {

using namespace test;
using testing::read_file;
using testing::write_file;
using worlds::test::tree;
using Mode = worlds::MigrationMode;

// Writes one line for each message: phase, current, total. Whole doubles print without a fraction,
// so a finished single pack reads "linking 1 1".
std::string progress_text(const std::vector<MigrationProgress>& messages) {
  std::string out;
  for (const auto& m : messages)
    out += fmt::format("{} {} {}\n", util::to_token(m.phase), m.current, m.total);
  return out;
}

// Tells hard links from equal copies: an inode number is unique only within its device, so both
// must match. A path that cannot be read counts as not the same file.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat x {
  }, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_ino == y.st_ino &&
         x.st_dev == y.st_dev;
}

// Messages from successive runs in one test pile up in the same vector, so tests that run more
// than once take care which part they look at.
struct Migrate : TwoInstances {
  std::vector<MigrationProgress> messages;
  ProgressFn report = [this](const MigrationProgress& p) { messages.push_back(p); };

  // Uses the default game registry; the test for running games calls run_world_migration itself in
  // order to pass its own.
  Result<MigrationOutcome> run(Mode mode, const FsOps& ops = system_fs_ops(),
                               const std::string& world = "W") {
    return run_world_migration(root, "src", world, "dst", mode, report, ops);
  }
};

// A plain copy leaves symbolic links out and counts them, here one, whereas a move across volumes
// refuses such a world.
TEST_F(Migrate, CopyLeavesTheSourceAndReportsBytesAsTheyAreCopied) {
  const fs::path w = make_world("W");
  fs::create_symlink("/etc", w / "elsewhere");
  const auto before = tree(w);
  const auto level_size = fs::file_size(w / "level.dat");
  auto out = run(Mode::Copy);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(
      wire(*out),
      R"({"final_folder_name":"W","path":"copied","datapacks":[],"datapacks_folders_copied":0,)"
      R"("links_skipped":1,"source_state":{"kind":"untouched"},"backups_moved":0,"backups_left":0})");
  EXPECT_EQ(tree(w), before);
  // The expected copy is the source tree without the link; everything else must match.
  auto copied = before;
  copied.erase("elsewhere");
  EXPECT_EQ(tree(dst_saves / "W"), copied);
  // Files are copied in listing order, so only the sequence of totals is fixed.
  ASSERT_EQ(messages.size(), 6u);
  // The total covers the regular files and not the skipped link, and is already complete in the
  // first message. Three copying messages plus two for linking and one for finalising make the six
  // above.
  const double total = static_cast<double>(level_size + 5000 + 6);
  // Starting from 0 with a strict comparison also requires the first message to report bytes
  // already copied.
  double last = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].phase, MigrationPhase::Copying);
    EXPECT_GT(messages[i].current, last);
    EXPECT_EQ(messages[i].total, total);
    last = messages[i].current;
  }
  EXPECT_EQ(last, total);
  // With the copying messages gone the rest is fixed; both linking lines read 0 0 because the
  // world has no datapacks.
  messages.erase(messages.begin(), messages.begin() + 3);
  EXPECT_EQ(progress_text(messages), "linking 0 0\nlinking 0 0\nfinalising 0 0\n");
}

TEST_F(Migrate, MoveOnOneVolumeIsOneRenameAndTakesTheBackupsAlong) {
  const fs::path w = make_world("W");
  const auto before = tree(w);
  write_file(dir.path() / "instances" / "src" / "backups" / "W" / "2024-05-01T10-20-30.zip", "b1");
  write_file(dir.path() / "instances" / "src" / "backups" / "W" / "2024-05-01T10-20-31.ZIP", "b2");
  // "W" and "W (2)" are taken in the target, so the world must become "W (3)", and its backups
  // must follow into a folder of that name.
  write_file(dst_saves / "W" / "level.dat", "theirs");
  write_file(dst_saves / "W (2)" / "level.dat", "theirs too");
  write_file(dst / "backups" / "W (3)" / "2024-05-01T10-20-30.zip", "already there");
  auto out = run(Mode::Move);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(
      wire(*out),
      R"j({"final_folder_name":"W (3)","path":"renamed","datapacks":[],"datapacks_folders_copied":0,)j"
      R"("links_skipped":0,"source_state":{"kind":"removed"},"backups_moved":2,"backups_left":0})");
  EXPECT_FALSE(fs::exists(w));
  EXPECT_EQ(tree(dst_saves / "W (3)"), before);
  EXPECT_EQ(read_file(dst_saves / "W" / "level.dat"), "theirs");
  // The backup whose name was taken gets ".2" after its stem, beside the one already there; the
  // other keeps its name, upper-case ending included.
  EXPECT_EQ(worlds::test::entry_names(dst / "backups" / "W (3)"),
            (std::set<std::string>{"2024-05-01T10-20-30.zip", "2024-05-01T10-20-30.2.zip",
                                   "2024-05-01T10-20-31.ZIP"}));
  EXPECT_FALSE(fs::exists(src / "backups" / "W"));
  // No copying line appears, which shows that the world was renamed and not copied.
  EXPECT_EQ(progress_text(messages),
            "moving 0 0\nlinking 0 0\nlinking 0 0\nfinalising 0 0\nbackups 0 0\n");
  EXPECT_TRUE(worlds::test::entry_names(dst_saves) ==
              (std::set<std::string>{"W", "W (2)", "W (3)"}));
}

// The target's saves folder on another file system: /dev/shm.
struct CrossDevice : Migrate {
  std::optional<testing::TempDir> shm_holder;
  fs::path shm;
  void SetUp() override {
    Migrate::SetUp();
    struct stat a {
    }, b{};
    // On a single device the rename would succeed and the copying path would not be exercised, so
    // the test is skipped instead of passing for the wrong reason.
    if (::stat("/dev/shm", &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
      GTEST_SKIP() << "/dev/shm is not another device here";
    // The process id and the fixture's address keep test processes running side by side out of
    // each other's folders.
    shm = fs::path("/dev/shm") /
          fmt::format("quarnel-migrate-{}-{}", ::getpid(), reinterpret_cast<std::uintptr_t>(this));
    fs::create_directories(shm);
    // The parent must exist before the link can be made. Only the saves folder leads to the other
    // device; the rest of the target instance stays in the temporary folder.
    fs::create_directories(dst_saves.parent_path());
    fs::create_symlink(shm, dst_saves);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when `shm` is still empty and there is nothing to
    // remove.
    if (!shm.empty()) fs::remove_all(shm);
  }
};

// The pair "copied" and "removed" is what sets this path apart: a move on one volume reports
// "renamed", and a plain copy leaves its source "untouched".
TEST_F(CrossDevice, MoveFallsBackToAVerifiedCopyAndThenRemovesTheSource) {
  const fs::path w = make_world("W");
  const auto before = tree(w);
  write_file(src / "backups" / "W" / "2024-05-01T10-20-30.zip", "b1");
  auto out = run(Mode::Move);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(
      wire(*out),
      R"({"final_folder_name":"W","path":"copied","datapacks":[],"datapacks_folders_copied":0,)"
      R"("links_skipped":0,"source_state":{"kind":"removed"},"backups_moved":1,"backups_left":0})");
  EXPECT_FALSE(fs::exists(w));
  EXPECT_EQ(tree(shm / "W"), before);
  // Nothing but the world may remain, so the stage folder must be gone under its temporary name.
  EXPECT_EQ(worlds::test::entry_names(shm), std::set<std::string>{"W"});
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(progress_text({messages.front()}), "moving 0 0\n");
  EXPECT_EQ(messages[1].phase, MigrationPhase::Copying);
  // The number of copying messages is left open here, so the closing four are taken from the end.
  EXPECT_EQ(progress_text({messages.end() - 4, messages.end()}),
            "linking 0 0\nlinking 0 0\nfinalising 0 0\nbackups 0 0\n");
}

TEST_F(CrossDevice, AWorldHoldingOrBeingALinkIsRefusedAndLeftAlone) {
  const fs::path inside = make_world("Inside");
  fs::create_symlink("/etc", inside / "region" / "link");
  const fs::path real = make_world("Real");
  fs::create_symlink(real, src_saves / "Linked");
  // "Inside" has a link in one of its subfolders, and "Linked" is itself a link to a real world;
  // both must be refused in the same words.
  for (const std::string world : {"Inside", "Linked"}) {
    const auto before = tree(src_saves);
    auto out = run(Mode::Move, system_fs_ops(), world);
    ASSERT_FALSE(out) << world;
    // The error's path names the world and not the link found within it.
    EXPECT_EQ(
        wire(out.error()),
        fmt::format(
            R"({{"kind":"io","path":"{}","details":"the world contains a symbolic link or junction; a )"
            R"(move across volumes would drop its content — move it by hand"}})",
            (src_saves / world).string()));
    EXPECT_EQ(tree(src_saves), before);
    EXPECT_TRUE(fs::is_empty(shm)) << world;
  }
}

TEST_F(CrossDevice, ASourceRemovalThatFailsLeavesTheSourceIntactAndItsBackups) {
  const fs::path w = make_world("W");
  write_file(src / "backups" / "W" / "2024-05-01T10-20-30.zip", "b1");
  FsOps ops = system_fs_ops();
  // Fails without deleting anything, so the source must be reported as intact and not as partly
  // removed.
  ops.remove_tree = [](const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  auto out = run(Mode::Move, ops);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(
      wire(out->source_state),
      fmt::format(R"j({{"kind":"left_intact","reason":"{}: Permission denied (os error 13)"}})j",
                  w.string()));
  EXPECT_EQ(out->backups_moved, 0u);
  // The backup stays because its world is still in the source, and it is counted as left.
  EXPECT_EQ(out->backups_left, 1u);
  EXPECT_TRUE(fs::exists(shm / "W" / "level.dat"));
  EXPECT_TRUE(fs::exists(w / "level.dat"));
  // The backups phase is not even announced when the source has not been removed.
  EXPECT_EQ(progress_text({messages.end() - 1, messages.end()}), "finalising 0 0\n");
}

TEST(VerifiedCopy, AMoveComparesContentsNotOnlySizes) {
  testing::TempDir dir;
  write_file(dir.path() / "a" / "x" / "f", "same size one");
  write_file(dir.path() / "b" / "x" / "f", "same size two");
  // Both texts are 13 bytes long, so a check of sizes alone accepts them; the last argument adds
  // the comparison of contents, which does not.
  EXPECT_TRUE(verified_copy_tree(dir.path() / "a", dir.path() / "b", false));
  auto checked = verified_copy_tree(dir.path() / "a", dir.path() / "b", true);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message().find("copy verification failed: the source's SHA-1 is"),
            std::string::npos);
  // With 5 bytes against 13 the sizes already differ, so the check fails without comparing
  // contents, and the error names the file on the copy's side.
  write_file(dir.path() / "b" / "x" / "f", "short");
  auto sizes = verified_copy_tree(dir.path() / "a", dir.path() / "b", false);
  ASSERT_FALSE(sizes);
  EXPECT_EQ(
      wire(sizes.error()),
      fmt::format(
          R"({{"kind":"io","path":"{}","details":"copy verification failed: the source is 13 bytes but )"
          R"(the copy is 5 bytes"}})",
          (dir.path() / "b" / "x" / "f").string()));
}

// A finalise that fails, then an undo that fails or not: what the error says and what stays.
TEST_F(Migrate, FailuresBeforeTheFinalNameAreUndoneOrSayWhereTheWorldIs) {
  // A failed undo leaves the stage in the target. After a copy it is a spare, since the source is
  // still in place; after a move it is the only copy, which the error's `only_copy` must say.
  const struct {
    Mode mode;
    bool undo_fails;
    std::string error_kind;
    std::string left;  // what the target's saves folder holds afterwards
    bool source_in_place;
  } cases[] = {
      {Mode::Copy, false, "io", "", true},
      {Mode::Copy, true, "world_migrate_partial_left", ".tmp-migrate-copy-W-0", true},
      {Mode::Move, false, "io", "", true},
      {Mode::Move, true, "world_migrate_partial_left", ".tmp-migrate-moved-W-0", false},
  };
  for (const auto& c : cases) {
    // Both folders are cleared for each case: a stage left by the previous one would still be
    // there, and the expected names end in 0, the first number tried.
    fs::remove_all(src_saves);
    fs::remove_all(dst_saves);
    const fs::path w = make_world("W");
    const auto before = tree(w);
    FsOps ops = system_fs_ops();
    // `real` keeps a copy of the original function, since `ops.rename` is about to be replaced by
    // this very lambda and would otherwise call itself.
    ops.rename = [&, real = ops.rename](const fs::path& from, const fs::path& to) {
      // The stage rename in works; the finalise, and the undo when it is to fail, do not.
      if (to.filename() == "W" && to.parent_path() == dst_saves)
        return std::make_error_code(std::errc::permission_denied);
      // Undoing a move means renaming the stage back into the source's saves, so blocking that
      // folder breaks the undo.
      if (c.undo_fails && to.parent_path() == src_saves)
        return std::make_error_code(std::errc::permission_denied);
      return real(from, to);
    };
    // Undoing a copy means deleting the stage, so that case needs the removal to fail as well.
    if (c.undo_fails)
      ops.remove_tree = [](const fs::path&) {
        return std::make_error_code(std::errc::permission_denied);
      };
    auto out = run(c.mode, ops);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), c.error_kind);
    if (c.undo_fails)
      EXPECT_EQ(
          wire(out.error()),
          fmt::format(
              R"({{"kind":"world_migrate_partial_left","folder_name":"{}","target_instance":"dst","only_copy":{}}})",
              c.left, c.mode == Mode::Move));
    else
      EXPECT_EQ(wire(out.error()),
                fmt::format(
                    R"j({{"kind":"io","path":"{}","details":"Permission denied (os error 13)"}})j",
                    (dst_saves / "W").string()));
    EXPECT_EQ(worlds::test::entry_names(dst_saves),
              c.left.empty() ? std::set<std::string>{} : std::set<std::string>{c.left});
    EXPECT_EQ(fs::exists(w), c.source_in_place);
    if (c.source_in_place)
      EXPECT_EQ(tree(w), before);
    else
      EXPECT_EQ(tree(dst_saves / c.left), before);  // the only copy, whole
    // When the stage is the only copy, the scan for stranded worlds has to find it, or the user
    // would have no way back to the world.
    if (c.mode == Mode::Move && c.undo_fails) {
      const auto stranded = worlds::scan_stranded_worlds(dst_saves);
      ASSERT_EQ(stranded.size(), 1u);
      EXPECT_EQ(stranded[0].kind, worlds::StrandedKind::Migration);
    }
  }
}

// A copy walks the world level by level: a world nested deeper than that walk goes is refused
// with what went wrong, and the target is left as it was.
TEST_F(Migrate, ACopyOfAWorldNestedTooDeepIsRefusedAndLeavesNothing) {
  const fs::path w = make_world("W");
  fs::path deepest = w;
  // 300 levels are well past the 256 that the copy accepts.
  for (int i = 0; i < 300; ++i) deepest /= "d";
  write_file(deepest / "f.txt", "x");
  auto out = run(Mode::Copy);
  ASSERT_FALSE(out);
  ASSERT_EQ(out.error().tag(), "io") << out.error().message();
  EXPECT_EQ(out.error().get<error::variants::Io>()->details, "folders nested more than 256 levels deep");
  // The part copied before the limit was met must be gone too, together with its stage.
  EXPECT_EQ(worlds::test::entry_names(dst_saves), std::set<std::string>{});
  EXPECT_EQ(read_file(deepest / "f.txt"), "x");
}

TEST_F(Migrate, ClaimsAndRunningGamesRefuseBeforeAnythingMoves) {
  const fs::path w = make_world("W");
  const auto before = tree(src_saves);
  {
    // The claim is held only within this block; released at its end, it lets the next attempts get
    // as far as the check for running games.
    auto held = process::claim_instance_write("dst");
    ASSERT_TRUE(held);
    auto out = run(Mode::Move);
    ASSERT_FALSE(out);
    EXPECT_EQ(wire(out.error()), R"({"kind":"instance_busy"})");
  }
  // A registry of its own keeps the pretended starts out of the one that the default argument
  // supplies to other tests.
  process::GameRegistry games;
  ASSERT_TRUE(games.begin_start("dst"));
  auto target =
      run_world_migration(root, "src", "W", "dst", Mode::Move, report, system_fs_ops(), games);
  ASSERT_FALSE(target);
  EXPECT_EQ(wire(target.error()),
            R"({"kind":"world_migrate_instance_running","instance_name":"dst","role":"target"})");
  // Both instances are busy now, and the source is the one reported because it is checked first.
  ASSERT_TRUE(games.begin_start("src"));
  auto source =
      run_world_migration(root, "src", "W", "dst", Mode::Move, report, system_fs_ops(), games);
  ASSERT_FALSE(source);
  EXPECT_EQ(wire(source.error()),
            R"({"kind":"world_migrate_instance_running","instance_name":"src","role":"source"})");
  EXPECT_EQ(tree(src_saves), before);
  // The target's saves folder does not exist yet, so the refusals came before any staging, and
  // also before the first message.
  EXPECT_FALSE(fs::exists(dst_saves));
  // A refused attempt must give back its claims, or the instance would stay closed to later work.
  EXPECT_FALSE(process::maintenance_is_active("src"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Migrate, AWorldTheGameHoldsOpenIsInUse) {
  const fs::path w = make_world("W");
  worlds::test::HeldSessionLock lock(w, dir.path() / "ready");
  // Taken with the lock already held, so whatever holding it changed in the world is part of the
  // baseline.
  const auto before = tree(w);
  for (Mode mode : {Mode::Copy, Mode::Move}) {
    auto out = run(mode);
    ASSERT_FALSE(out);
    EXPECT_EQ(wire(out.error()), R"({"kind":"world_in_use","folder_name":"W"})");
  }
  EXPECT_EQ(tree(w), before);
  // is_empty throws for a missing folder, so this also shows that the target's saves folder was
  // already made when the open world was noticed, but no stage was left in it.
  EXPECT_TRUE(fs::is_empty(dst_saves));
}

TEST_F(Migrate, StageNamesAreReservedAndSixtyFourAtMost) {
  fs::create_directories(dst_saves);
  // Takes all the names from 0 to 63, so that each of the 64 attempts meets an existing folder.
  for (int n = 0; n < 64; ++n)
    fs::create_directory(dst_saves / fmt::format(".tmp-migrate-copy-W-{}", n));
  auto claimed = claim_migration_stage(dst_saves, "W", kCopyStagePrefix);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(
      wire(claimed.error()),
      fmt::format(
          R"({{"kind":"io","path":"{}","details":"could not allocate a migration stage after 64 attempts"}})",
          dst_saves.string()));
  EXPECT_EQ(worlds::test::entry_names(dst_saves).size(), 64u);
  // The numbers are counted separately for each prefix, so a move still gets 0 although the copy
  // names are used up.
  auto moved = claim_migration_stage(dst_saves, "W", kMovedStagePrefix);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->filename(), ".tmp-migrate-moved-W-0");
}

// The process dies between the transfer and the final name: the stage holds the world, and the
// stranded-world recovery puts it back under its name.
TEST_F(Migrate, AKilledMoveLeavesAStageThatRecoveryPutsBack) {
  const fs::path w = make_world("My World");
  const auto before = tree(w);
  const MigrationPaths p = paths("My World");
  // A child process does the work, since SIGKILL runs no destructors or handlers and so leaves the
  // disk as a real kill would.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FsOps ops = system_fs_ops();
    auto staged = move_or_copy_world(p, true, {}, ops);
    // The exit codes tell the ways of not being killed apart: 3 when staging failed, 4 when
    // finalising returned. _exit skips the exit handlers and buffers inherited from the test
    // process.
    if (!staged) ::_exit(3);
    ops.rename = [](const fs::path&, const fs::path&) -> std::error_code {
      ::raise(SIGKILL);
      return {};
    };
    (void)finalise_migration(p, *staged, ops);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The source is already gone and the final name not yet given, so the stage is the only place
  // that holds the world.
  EXPECT_FALSE(fs::exists(w));
  const auto stranded = worlds::scan_stranded_worlds(dst_saves);
  ASSERT_EQ(stranded.size(), 1u);
  EXPECT_EQ(stranded[0].dir_name, ".tmp-migrate-moved-My World-0");
  // The original name is read back from the stage's name by dropping the prefix and the trailing
  // "-0"; the space in it must survive.
  EXPECT_EQ(stranded[0].world_folder, "My World");
  auto recovered = worlds::recover_stranded_at(dst_saves, stranded[0].dir_name);
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_EQ(tree(dst_saves / *recovered), before);
}

// The world sits under a stage name because relinking happens before the final rename.
struct Relink : TwoInstances {
  fs::path world = dst_saves / ".tmp-migrate-moved-W-0";
  fs::path packs = world / "datapacks";
  fs::path src_library = src / "datapacks";
  fs::path dst_library = dst / "datapacks";

  // Keeps the rows in the order they were returned, so the comparison also fixes that order, which
  // is by file name.
  std::string results(const std::vector<DatapackMigration>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.filename + "=" + wire(r.result) + "\n";
    return out;
  }
};

TEST_F(Relink, PacksAreLinkedAdoptedWithTheirProvenanceOrKeptAsTheWorldsOwn) {
  // The source library's packs, hard-linked into the world as a same-volume rename leaves them.
  auto adopted =
      datapacks::install_named_at(src, "catalogue.zip", datapack_zip("cat"),
                                  datapacks::PackProvenance{.project_id = "P1",
                                                            .version_id = "V1",
                                                            .version_number = "1.0",
                                                            .source = mods::ModSource::Modrinth});
  ASSERT_TRUE(adopted) << adopted.error().message();
  // Archives carry their time of writing, so each pack's bytes are made once.
  const std::string same = datapack_zip("same"), mine = datapack_zip("mine");
  // These three go into the source library without provenance, unlike the catalogue pack above.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"same.zip", same}, {"other.zip", mine}, {"plain.zip", datapack_zip("plain")}}) {
    ASSERT_TRUE(datapacks::install_named_at(src, name, bytes, std::nullopt));
  }
  fs::create_directories(packs);
  for (const std::string name : {"catalogue.zip", "same.zip", "other.zip", "plain.zip"})
    fs::create_hard_link(src_library / name, packs / name);
  write_file(packs / "rp.zip", resource_pack_zip());
  write_file(packs / "Folder" / "pack.mcmeta", "{}");
  write_file(world / "level.dat", level_dat(3700, "1.20.4"));
  const std::string level_before = read_file(world / "level.dat");
  // The target already has two of the names: "same.zip" with equal bytes, which can be linked, and
  // "other.zip" with different ones, which must not be replaced.
  write_file(dst_library / "same.zip", same);
  write_file(dst_library / "other.zip", datapack_zip("theirs"));

  auto out = relink_world_datapacks(world, src, dst, false);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(results(out->first),
            "catalogue.zip={\"kind\":\"adopted\"}\n"
            "other.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"name_held_by_different_"
            "pack\"}}\n"
            "plain.zip={\"kind\":\"adopted\"}\n"
            "rp.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"not_a_datapack\",\"reason\":"
            "\"is_a_resource_pack\"}}\n"
            "same.zip={\"kind\":\"linked\"}\n");
  // The pack that is a folder gets no row of its own and appears only in this count.
  EXPECT_EQ(out->second, 1u);
  // Being linked means sharing the file with the target's library and no longer with the source's,
  // so a later change in one instance does not reach the other.
  for (const std::string name : {"catalogue.zip", "plain.zip", "same.zip"}) {
    EXPECT_TRUE(same_file(packs / name, dst_library / name)) << name;
    EXPECT_FALSE(same_file(packs / name, src_library / name)) << name;
  }
  // Kept as the world's own, and no longer the source library's file.
  EXPECT_FALSE(same_file(packs / "other.zip", src_library / "other.zip"));
  EXPECT_EQ(read_file(packs / "other.zip"), mine);
  const auto rows = datapacks::list_registry(dst);
  // The adopted pack's ids must have come along from the source's registry; the plain one gets an
  // entry as well, but without a project id.
  const auto* cat = datapacks::find_entry_by_filename(rows, "catalogue.zip");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->pack.project_id, "P1");
  EXPECT_EQ(cat->pack.version_id, "V1");
  const auto* plain = datapacks::find_entry_by_filename(rows, "plain.zip");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pack.project_id, std::nullopt);
  // Relinking works on the pack files alone, so level.dat must be the same to the byte.
  EXPECT_EQ(read_file(world / "level.dat"), level_before);

  // A world without packs reads no registry and reports none.
  fs::remove_all(packs);
  auto none = relink_world_datapacks(world, src, dst, true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->first.empty());
  EXPECT_EQ(none->second, 0u);
}

// Adoption is not undone with the rest: the pack was placed in the target's library while linking,
// before the rename that fails here.
TEST_F(Migrate, AFailedFinaliseKeepsAdoptedPacksInTheTargetLibrary) {
  const fs::path w = make_world("W");
  write_file(w / "datapacks" / "new.zip", datapack_zip("new"));
  FsOps ops = system_fs_ops();
  ops.rename = [&, real = ops.rename](const fs::path& from, const fs::path& to) {
    if (to == dst_saves / "W") return std::make_error_code(std::errc::permission_denied);
    return real(from, to);
  };
  auto out = run(Mode::Copy, ops);
  ASSERT_FALSE(out);
  EXPECT_TRUE(fs::exists(dst / "datapacks" / "new.zip"));
  EXPECT_TRUE(fs::is_empty(dst_saves));
  // One pack gives "linking 1 1", and finalising is announced before it is tried, so it is the
  // last message of the failed run.
  EXPECT_EQ(progress_text({messages.end() - 3, messages.end()}),
            "linking 0 0\nlinking 1 1\nfinalising 0 0\n");
}

TEST_F(Migrate, SourceRemovalChecksTheTargetFirstAndCountsWhatAFailureLeft) {
  const fs::path w = make_world("W");
  const MigrationPaths p = paths("W");
  write_file(dst_saves / "W" / "level.dat", "copy");
  // Without its instance record the target does not count as holding the world, although the copy
  // is there, so nothing may be deleted.
  fs::rename(dst / "instance.json", dst / "instance.json.away");
  EXPECT_EQ(wire(remove_migrated_source(p, "W", system_fs_ops())),
            fmt::format(R"({{"kind":"left_intact","reason":"{} is missing; source kept"}})",
                        (dst / "instance.json").string()));
  fs::rename(dst / "instance.json.away", dst / "instance.json");
  FsOps partial = system_fs_ops();
  // Deletes one subfolder and then fails, so fewer entries remain than before and the state
  // becomes partial instead of intact.
  partial.remove_tree = [](const fs::path& folder) {
    fs::remove_all(folder / "region");
    return std::make_error_code(std::errc::permission_denied);
  };
  EXPECT_EQ(
      wire(remove_migrated_source(p, "W", partial)),
      fmt::format(R"j({{"kind":"left_partial","reason":"{}: Permission denied (os error 13)"}})j",
                  w.string()));
  FsOps gone = system_fs_ops();
  // Deletes everything and still reports an error; what is on disk decides, so the source counts
  // as removed.
  gone.remove_tree = [](const fs::path& folder) {
    fs::remove_all(folder);
    return std::make_error_code(std::errc::io_error);
  };
  EXPECT_EQ(wire(remove_migrated_source(p, "W", gone)), R"({"kind":"removed"})");
}

}  // namespace
}  // namespace quarnel::world_migration
