/*
 * Drives world imports end to end, with archives and folders built in temporary directories.
 * Results are checked twice: through the returned name or error, and through the names left in
 * saves, which must hold finished worlds and no stage. The cases go from choosing the root and the
 * name, through taken names and size caps, to extreme nesting, and end with the commands run on an
 * instance. Several tests reuse one saves folder, so an expected name may depend on the imports
 * before it.
 */
#include "worlds/world_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake_shell.hpp"
#include "process/instance_claims.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/zip_writer.hpp"
#include "worlds/worlds_test_support.hpp"

namespace quarnel::worlds {
namespace import_test {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

using test::Instance;
using test::python_zip;
using test::quoted;

// Sorted because directory iteration has no fixed order. A missing folder gives an empty list, so
// an import that never made saves compares equal to one that cleaned up.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Folds both results into one string, the folder name or the error tag in angle brackets, so a
// table row can expect either.
std::string outcome(const Result<World>& r) {
  if (r) return r->folder_name;
  return "<" + std::string(r.error().tag()) + ">";
}

TEST(WorldImport, ZipLayoutsChooseTheShallowestFirstWorldAndLeaveNoStage) {
  struct Case {
    const char* file;
    const char* body;
    std::vector<std::string> expected;  // one import per element
  };
  // "two.zip" stores B before A and still expects A: siblings go by name, not by archive order. In
  // "depth.zip" x wins over a/b because it is shallower, although a sorts first. In "folder
  // level.zip" level.dat is a folder and so makes no world.
  const std::vector<Case> cases = {
      {"My World.zip", "z.writestr('level.dat', 'L'); z.writestr('region/r.0.0.mca', 'R' * 1000)",
       {"My World", "My World (2)"}},
      {"other name.zip", "z.writestr('MyWorld/level.dat', 'L')", {"MyWorld"}},
      {"two.zip", "z.writestr('B/level.dat', 'B'); z.writestr('A/level.dat', 'A')", {"A"}},
      {"depth.zip", "z.writestr('a/b/level.dat', 'deep'); z.writestr('x/level.dat', 'L')", {"x"}},
      {".zip", "z.writestr('level.dat', 'L')", {"<world_path_invalid>"}},
      {"empty.zip", "", {"<world_import_not_a_world>"}},
      {"folder level.zip", "z.writestr('W/level.dat/inner', 'x')", {"<world_import_not_a_world>"}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path zip = dir.path() / c.file;
    python_zip(zip, c.body);
    const fs::path saves = dir.path() / "saves";
    // Repeated imports share one saves folder, which is how the second one comes to be called "My
    // World (2)".
    for (const auto& want : c.expected) {
      auto r = import_world_into(saves, zip);
      ASSERT_EQ(outcome(r), want) << c.file;
      if (r) {
        EXPECT_EQ(r->backup_count, 0u);
        EXPECT_GT(r->modified_unix_ms, 0);
        EXPECT_TRUE(fs::is_regular_file(saves / r->folder_name / "level.dat")) << c.file;
      }
    }
    std::vector<std::string> worlds;
    // Rows expecting an error add no name, so for them saves has to be empty.
    for (const auto& want : c.expected)
      if (!want.starts_with('<')) worlds.push_back(want);
    EXPECT_EQ(names_in(saves), worlds) << c.file << ": only the worlds, no staging folder";
  }
  // What lands is the chosen root's content, sized.
  testing::TempDir dir;
  python_zip(dir.path() / "w.zip", "z.writestr('W/level.dat', 'L'); z.writestr('W/region/r.mca', 'R' * 1000)");
  auto r = import_world_into(dir.path() / "saves", dir.path() / "w.zip");
  ASSERT_TRUE(r) << r.error().message();
  // 1 byte of level.dat plus 1000 bytes of region data.
  EXPECT_EQ(r->size_bytes, 1001);
  EXPECT_EQ(read_file(dir.path() / "saves" / "W" / "region" / "r.mca"), std::string(1000, 'R'));
}

TEST(WorldImport, FolderLayoutsCopyTheWorldWithoutLinks) {
  testing::TempDir dir;
  const fs::path picked = dir.path() / "picked";
  write_file(picked / "Inner" / "level.dat", "L");
  write_file(picked / "Inner" / "data" / "raids.dat", "raids");
  // The target is written just below, so the link works by the time of the import; it is left out
  // for being a link, not for being broken.
  fs::create_symlink(dir.path() / "outside.txt", picked / "Inner" / "link.txt");
  write_file(dir.path() / "outside.txt", "o");
  const fs::path saves = dir.path() / "saves";

  EXPECT_EQ(outcome(import_world_into(saves, picked)), "Inner");
  EXPECT_EQ(read_file(saves / "Inner" / "data" / "raids.dat"), "raids");
  // Looks at the entry itself, since a plain exists would follow a copied link and depend on its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "Inner" / "link.txt")));
  // The world itself picked, with a trailing separator: the picked folder's name.
  EXPECT_EQ(outcome(import_world_into(saves, (picked / "Inner").string() + "/")), "Inner (2)");

  // A link to a world is not searched, and a level.dat link does not make a root.
  const fs::path links = dir.path() / "links";
  fs::create_directories(links);
  fs::create_directory_symlink(picked / "Inner", links / "world");
  // Both ways a link could pass for a world sit in this one folder, so the import fails only if
  // neither counts.
  fs::create_symlink(picked / "Inner" / "level.dat", links / "level.dat");
  EXPECT_EQ(outcome(import_world_into(saves, links)), "<world_import_not_a_world>");

  // Nothing at the path is said as such; a path that is neither file nor folder is no source.
  auto missing = import_world_into(saves, dir.path() / "missing");
  // The saves folder exists by now, so the missing path can only be the source.
  ASSERT_EQ(outcome(missing), "<picked_file_unusable>");
  EXPECT_EQ(missing.error().get<v::PickedFileUnusable>()->problem, error::PickedFileProblem::Missing);
  // A character device exists but is neither a folder nor a regular file, which separates this
  // refusal from the missing path.
  EXPECT_EQ(outcome(import_world_into(saves, "/dev/null")), "<world_import_unsupported_source>");
  write_file(dir.path() / "notes.txt", "not an archive");
  auto not_zip = import_world_into(saves, dir.path() / "notes.txt");
  ASSERT_EQ(outcome(not_zip), "<world_import_invalid_archive>");
  // The text file is taken as an archive in spite of its extension and fails on being opened as
  // one.
  EXPECT_TRUE(not_zip.error().get<v::WorldImportInvalidArchive>()->details.starts_with("open: "));
  EXPECT_EQ(names_in(saves), (std::vector<std::string>{"Inner", "Inner (2)"}));
}

TEST(WorldImport, TargetsAreClaimedWithoutReplacingAnything) {
  testing::TempDir dir;
  const fs::path saves = dir.path() / "saves";
  // Empty folders a plain rename or a plain mkdir would take over.
  fs::create_directories(saves / "W");
  // With W and W (2) taken, the folder import lands on W (3) and the archive on W (4), so copying
  // and moving share one numbering.
  fs::create_directories(saves / "W (2)");
  write_file(dir.path() / "src" / "W" / "level.dat", "L");
  python_zip(dir.path() / "W.zip", "z.writestr('level.dat', 'Z')");
  EXPECT_EQ(outcome(import_world_into(saves, dir.path() / "src" / "W")), "W (3)");
  EXPECT_EQ(outcome(import_world_into(saves, dir.path() / "W.zip")), "W (4)");
  // Still empty, so neither import merged its files into a folder it did not make.
  EXPECT_TRUE(fs::is_empty(saves / "W"));
  EXPECT_TRUE(fs::is_empty(saves / "W (2)"));
  EXPECT_EQ(read_file(saves / "W (4)" / "level.dat"), "Z");

  // Asking for a name creates nothing, so the loop below can start by making W (5) itself.
  EXPECT_EQ(*free_world_folder_name(saves, "W"), "W (5)");
  // Fills the numbers up to 999. With W and W (2) to W (4) that makes 999 folders, the number
  // expected at the end, so a leftover stage would push the count to 1000.
  for (int n = 5; n <= 999; ++n) fs::create_directory(saves / ("W (" + std::to_string(n) + ")"));
  auto full = free_world_folder_name(saves, "W");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().get<v::WorldNameUnresolvable>()->folder_name, "W");
  // The archive is unpacked before the search for a name fails, so this import did have a stage to
  // clean up.
  EXPECT_EQ(outcome(import_world_into(saves, dir.path() / "W.zip")), "<world_name_unresolvable>");
  EXPECT_EQ(names_in(saves).size(), 999u) << "no staging folder left";
}

TEST(WorldImport, CapsHoldOnDeclaredSizesInflationAndSparseFiles) {
  testing::TempDir dir;
  const fs::path saves = dir.path() / "saves";
  // Declared sizes patched in both the local header and the directory.
  const auto declared = [&](const std::string& name, std::uint64_t size) {
    const fs::path zip = dir.path() / name;
    // In a ZIP file the uncompressed size lies 22 bytes into the local header and 24 bytes into
    // the directory entry. Changing both keeps the two records in agreement.
    python_zip(zip, "z.writestr('W/level.dat', 'L')",
               "lh = data.find(b'PK\\x03\\x04'); struct.pack_into('<I', data, lh + 22, " + std::to_string(size) +
                   ")\ncd = data.find(b'PK\\x01\\x02'); struct.pack_into('<I', data, cd + 24, " +
                   std::to_string(size) + ")\n");
    return zip;
  };
  const auto at_cap = import_world_into(dir.path() / "at-saves", declared("at.zip", kImportEntryCap));
  // The content is still one byte, so a later step may object to the false size. What counts is
  // that the cap is not the reason.
  EXPECT_NE(outcome(at_cap), "<world_import_too_large>") << "exactly the cap passes the prescan";
  // One byte more, 2147483649 against a cap of 2147483648, has to be refused, which fixes the
  // limit as inclusive.
  const auto over = import_world_into(saves, declared("over.zip", kImportEntryCap + 1));
  ASSERT_EQ(outcome(over), "<world_import_too_large>");
  EXPECT_EQ(over.error().get<v::WorldImportTooLarge>()->size, 2147483649.0);
  EXPECT_EQ(over.error().get<v::WorldImportTooLarge>()->cap, 2147483648.0);

  // Each file of 600 bytes is under the entry cap of 1000; together they make 1200, so it is the
  // total that refuses them.
  python_zip(dir.path() / "many.zip", "z.writestr('W/level.dat', 'L' * 600); z.writestr('W/b', 'B' * 600)");
  auto total = import_world_into(saves, dir.path() / "many.zip", {.entry = 1000, .total = 1000});
  ASSERT_EQ(outcome(total), "<world_import_too_large>");
  EXPECT_EQ(total.error().get<v::WorldImportTooLarge>()->size, 1200.0);

  // Small declared sizes, real content past the cap: stopped while unpacking.
  const fs::path bomb = dir.path() / "bomb.zip";
  // Declares 10 bytes and unpacks to 5000. The prescan lets it through, so the entry cap of 1000
  // has to stop it during inflation; the total cap is set far out of reach.
  python_zip(bomb, "z.writestr('W/level.dat', 'L' * 5000)",
             "lh = data.find(b'PK\\x03\\x04'); struct.pack_into('<I', data, lh + 22, 10)\n"
             "cd = data.find(b'PK\\x01\\x02'); struct.pack_into('<I', data, cd + 24, 10)\n");
  auto inflated = import_world_into(saves, bomb, {.entry = 1000, .total = 100000});
  ASSERT_EQ(outcome(inflated), "<world_import_invalid_archive>");
  EXPECT_EQ(inflated.error().get<v::WorldImportInvalidArchive>()->details,
            "entry W/level.dat exceeds per-file cap (1000 bytes)");

  // Encrypted: refused before anything is written.
  write_file(dir.path() / "enc" / "level.dat", "L");
  // Made with the zip command, as Python's zipfile module cannot write encrypted entries.
  ASSERT_EQ(std::system(("cd " + quoted(dir.path() / "enc") + " && zip -q -P pw ../enc.zip level.dat").c_str()), 0);
  const fs::path fresh = dir.path() / "fresh-saves";
  auto encrypted = import_world_into(fresh, dir.path() / "enc.zip");
  ASSERT_EQ(outcome(encrypted), "<world_import_invalid_archive>");
  EXPECT_EQ(encrypted.error().get<v::WorldImportInvalidArchive>()->details,
            "entry 0: unsupported Zip archive: Password required to decrypt file");
  // A fresh saves path shows that the refusal came before the folder was even created.
  EXPECT_FALSE(fs::exists(fresh));

  // A sparse file counts by its size, not its blocks, and the partial copy goes.
  const fs::path sparse_world = dir.path() / "Sparse";
  write_file(sparse_world / "level.dat", "L");
  // ftruncate gives the file its full length without writing data, so the test needs hardly any
  // disk space for a file of over 2 GiB.
  const int fd = ::open((sparse_world / "region.mca").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kImportEntryCap + 1)), 0);
  ::close(fd);
  auto sparse = import_world_into(saves, sparse_world);
  ASSERT_EQ(outcome(sparse), "<world_import_too_large>");
  EXPECT_EQ(sparse.error().get<v::WorldImportTooLarge>()->size, 2147483649.0);
  // Covers the earlier refusals as well, since all but the at-cap and encrypted cases shared this
  // folder.
  EXPECT_EQ(names_in(saves), std::vector<std::string>{}) << "no world, no stage, no partial copy";
}

// One entry 10,000 folders deep (a 20 KB name): refused while the directory is read, before a
// folder is made, in a few megabytes; a walk keeping a path per level took gigabytes.
TEST(WorldImport, ADeepEntryIsRefusedBeforeAnyFolderIsMade) {
  testing::TempDir dir;
  // Builds a valid world plus one file under `levels` nested folders, each with a name of `width`
  // letters, so that length and depth can be pushed separately.
  const auto deep = [&](const char* file, std::size_t levels, std::size_t width) {
    std::string name;
    for (std::size_t i = 0; i < levels; ++i) name += std::string(width, 'd') + "/";
    auto zip = util::ZipWriter::create(dir.path() / file, false);
    EXPECT_TRUE(zip);
    EXPECT_TRUE(zip->add_bytes("W/level.dat", "L"));
    EXPECT_TRUE(zip->add_bytes("W/" + name + "f.txt", "x"));
    EXPECT_TRUE(zip->finish());
    return dir.path() / file;
  };
  struct Case {
    fs::path zip;
    const char* details;
  };
  // Entry 1 is the second one, counted from zero. The first name has 2 + 10000 * 2 + 5 = 20007
  // bytes. The second is short enough at 607 bytes, but W, 300 folders and the file make 302
  // levels.
  const Case cases[] = {
      {deep("deep.zip", 10000, 1), "entry 1: name of 20007 bytes, more than 4095"},
      {deep("levels.zip", 300, 1), "entry 1: name 302 levels deep, more than 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zip.string());
    const fs::path saves = dir.path() / "saves";
    testing::PeakMemory peak;
    auto refused = import_world_into(saves, c.zip);
    // Measured around the import alone; the bound catches a walk that stores a full path for each
    // level.
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_EQ(outcome(refused), "<world_import_invalid_archive>");
    EXPECT_EQ(refused.error().get<v::WorldImportInvalidArchive>()->details, c.details);
    EXPECT_EQ(names_in(saves), std::vector<std::string>{});
  }
  // Just within both limits: unpacked as any other world.
  auto kept = import_world_into(dir.path() / "saves", deep("within.zip", 254, 8));
  EXPECT_EQ(outcome(kept), "W");
}

// A picked folder is copied level by level: one nested deeper than an archive may hold is
// refused with what went wrong, and the stage is gone; one just within is copied whole.
TEST(WorldImport, AFolderNestedTooDeepIsRefusedAndLeavesNothing) {
  testing::TempDir dir;
  // level.dat sits in W itself, so the world is found at once and the depth matters only to the
  // copy.
  const auto chain = [&](const char* top, std::size_t levels) {
    fs::path deepest = dir.path() / top / "W";
    for (std::size_t i = 0; i < levels; ++i) deepest /= "d";
    write_file(deepest / "f.txt", "x");
    write_file(dir.path() / top / "W" / "level.dat", "L");
    return dir.path() / top / "W";
  };
  const fs::path saves = dir.path() / "saves";
  auto refused = import_world_into(saves, chain("deep", 300));
  // Plain I/O error here, unlike the archive case: the limit is met by the folder walk and not by
  // the prescan.
  ASSERT_EQ(outcome(refused), "<io>");
  EXPECT_EQ(refused.error().get<v::Io>()->details, "folders nested more than 256 levels deep");
  EXPECT_EQ(names_in(saves), std::vector<std::string>{});

  // 256 folders below W still pass, as W is where the walk starts and does not count as a level.
  auto kept = import_world_into(saves, chain("within", 256));
  ASSERT_EQ(outcome(kept), "W") << kept.error().message();
  fs::path copied = saves / "W";
  for (int i = 0; i < 256; ++i) copied /= "d";
  EXPECT_EQ(read_file(copied / "f.txt"), "x");
}

// Runs in sequence on one instance: refused imports, a successful one, then the folder commands,
// with a fake shell standing in for the file manager.
TEST(WorldImport, CommandsRefuseBusyInstancesAndOpenTheirFolders) {
  Instance inst;
  write_file(inst.dir.path() / "src" / "W" / "level.dat", "L");
  const std::string source = (inst.dir.path() / "src").string();
  EXPECT_EQ(outcome(world_import(inst.app, "..", source)), "<instance_not_found>");
  {
    // Held for this block only, so the same import succeeds a few lines further down.
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(outcome(world_import(inst.app, "inst", source)), "<instance_busy>");
  }
  // Neither refusal got as far as creating the saves folder.
  EXPECT_FALSE(fs::exists(inst.saves));
  EXPECT_EQ(outcome(world_import(inst.app, "inst", source)), "W");

  auto shell = std::make_shared<platform::FakeShell>();
  // The previous shell is kept and put back on the last line, since the setting outlives this
  // test.
  auto before = platform::set_shell(shell);
  // Removed so that the next checks can tell whether opening creates it again.
  fs::remove_all(inst.saves);
  // The import above worked without an instance record, but opening a folder requires one. The
  // record is written next, and the same call then succeeds.
  EXPECT_EQ(open_saves_folder(inst.app, "inst").error().tag(), "instance_not_found") << "no record, no instance";
  EXPECT_FALSE(fs::exists(inst.saves));
  write_file(inst.dir.path() / "instances" / "inst" / "instance.json",
             R"({"id":"inst","name":"inst","mc_version":"1.20.1","loader":"vanilla","loader_version":null,)"
             R"("max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":0})");
  ASSERT_TRUE(open_saves_folder(inst.app, "inst"));
  EXPECT_TRUE(fs::is_directory(inst.saves));
  ASSERT_TRUE(open_backups_folder(inst.app, "inst", "Never Backed Up"));
  EXPECT_TRUE(fs::is_directory(inst.backups / "Never Backed Up"));
  for (const char* bad : {"..", "a/b"}) {
    EXPECT_EQ(open_backups_folder(inst.app, "inst", bad).error().tag(), "world_path_invalid") << bad;
  }
  // The refused names created nothing, not even the first part of "a/b".
  EXPECT_EQ(names_in(inst.backups), std::vector<std::string>{"Never Backed Up"});
  EXPECT_EQ(open_saves_folder(inst.app, "a:b").error().tag(), "instance_not_found");
  // Two opens succeeded and two reached the shell; the refused calls stopped before it.
  EXPECT_EQ(shell->calls().size(), 2u);
  platform::set_shell(before);
}

}  // namespace
}  // namespace import_test
}  // namespace quarnel::worlds
