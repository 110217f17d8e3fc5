/*
 * Checks the code that looks through a game folder and packs it, using real files and links in
 * temporary directories. The tests cover the survey of content categories, the file listing under
 * a subfolder, the mod-data summary and the export archive. Much of it concerns links: when they
 * are followed, skipped and counted, or reported as broken. The rest covers failures, where one
 * unreadable folder is reported by itself, one unusable name fails a listing, and a failed export
 * leaves the old archive in place.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "instances/content/content_survey.hpp"
#include "instances/content/export_archive.hpp"
#include "instances/content/mod_data.hpp"
#include "instances/paths/tree_listing.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Reads the tag of whichever alternative the location holds, so tests can compare kinds as text.
std::string kind_of(const ContentLocation& l) {
  return std::visit([](const auto& v) { return std::string(v.tag); }, l.value);
}

// Keeps the listing's own order, so the comparisons below check sorting as well as content.
std::vector<std::string> rels(const TreeListing& l) {
  std::vector<std::string> out;
  for (const auto& f : l.files) out.push_back(f.rel);
  return out;
}

TEST(ContentSurvey, CategoriesWithTheirLocationsAndCounts) {
  testing::TempDir dir;
  const fs::path game = dir.path() / ".minecraft";
  const fs::path elsewhere = dir.path() / "elsewhere";
  // The game folder does not exist yet at this point; that gives an empty survey, not an error.
  EXPECT_TRUE(survey_content(game).empty());  // missing folder
  fs::create_directories(game / "mods" / "empty" / "deeper");  // only empty folders: no entry
  write_file(game / "options.txt", "");
  write_file(elsewhere / "cfg" / "a.toml", "12345");
  write_file(elsewhere / "cfg" / "b" / "c.toml", "1");
  fs::create_directory_symlink(elsewhere / "cfg", game / "config");
  fs::create_directory_symlink(dir.path() / "gone", game / "resourcepacks");
  write_file(elsewhere / "file.txt", "x");
  fs::create_symlink(elsewhere / "file.txt", game / "shaderpacks");  // a link to a file: none
  write_file(game / "saves" / "w" / "level.dat", "abc");
  write_file(elsewhere / "outside" / "big.bin", std::string(1000, 'x'));
  fs::create_directory_symlink(elsewhere / "outside", game / "saves" / "w" / "linked");

  const auto entries = survey_content(game);
  // Four entries come from config, saves, resourcepacks and options.txt. The mods folder holds
  // only empty folders and shaderpacks links to a file, so neither appears.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].category, ContentCategory::Config);
  EXPECT_EQ(kind_of(entries[0].location), "linked");
  EXPECT_EQ(std::get<ContentLocation::Linked>(entries[0].location.value).target,
            (elsewhere / "cfg").string());
  EXPECT_EQ(entries[0].file_count, 2u);
  // 5 bytes in a.toml plus 1 in the nested c.toml: a category folder that is itself a link is
  // followed.
  EXPECT_EQ(entries[0].total_bytes, 6);
  EXPECT_EQ(entries[1].category, ContentCategory::Saves);
  EXPECT_EQ(entries[1].file_count, 1u);  // the link inside saves is not followed
  // Only level.dat with its 3 bytes; the 1000 bytes behind the inner link would show here if it
  // were followed.
  EXPECT_EQ(entries[1].total_bytes, 3);
  EXPECT_EQ(entries[2].category, ContentCategory::ResourcePacks);
  // A link whose target is missing still gets an entry, with no files, whereas a missing folder
  // gets none.
  EXPECT_EQ(kind_of(entries[2].location), "broken_link");
  EXPECT_EQ(entries[2].file_count, 0u);
  EXPECT_EQ(entries[3].category, ContentCategory::OptionsTxt);
  EXPECT_EQ(entries[3].file_count, 1u);
  // An empty options.txt counts as one file of 0 bytes, so presence matters and not size.
  EXPECT_EQ(entries[3].total_bytes, 0);
}

// A file where a folder belongs, and a folder where options.txt belongs, are both passed over
// silently.
TEST(ContentSurvey, WrongKindsGiveNoEntry) {
  testing::TempDir dir;
  const fs::path game = dir.path();
  write_file(game / "mods", "not a folder");
  fs::create_directories(game / "options.txt");
  EXPECT_TRUE(survey_content(game).empty());
}

// Root reads everything, so the unreadable folder is surveyed by an unprivileged child.
TEST(ContentSurvey, AFolderThatCannotBeListedIsUnreadableAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  testing::TempDir dir;
  // The child needs to pass through the temporary directory to reach the game folder, whatever
  // mode it was created with.
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path game = dir.path() / "game";
  write_file(game / "config" / "a.toml", "x");
  write_file(game / "mods" / "a.jar", "x");
  fs::permissions(game, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(game / "mods", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Only the owner may enter config, while mods stays readable to others, so the child meets one
  // folder of each sort.
  fs::permissions(game / "config", fs::perms::owner_all);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The group is switched before the user, because a process that has given up root may no
    // longer change its group. Exit code 2 marks a failed switch, which the parent's status check
    // then reports.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    // The child sends its findings as text through the pipe and leaves by _exit, so it never
    // returns into the test runner or runs the parent's cleanup, such as removing the directory.
    std::string out;
    for (const auto& e : survey_content(game)) {
      out += std::string(util::to_token(e.category)) + ":" + kind_of(e.location) + ":" +
             std::to_string(e.file_count);
      if (auto* u = std::get_if<ContentLocation::Unreadable>(&e.location.value)) out += ":" + u->reason;
      out += "\n";
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  // Reads until end of file, which comes only once every write end is closed; that is why the
  // parent closes its own copy first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The unreadable config keeps its entry, with a count of 0 and the system's reason, and mods is
  // still counted in full.
  EXPECT_EQ(got, "mods:local:1\nconfig:unreadable:0:Permission denied (os error 13)\n");
}

TEST(TreeListing, SelectionsOrderAndLinks) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "saves" / "b", "22");
  write_file(root / "saves" / "a", "1");
  write_file(root / "saves" / "c" / "d", "333");
  fs::create_directory_symlink(dir.path() / "saves" / "c", root / "saves" / "link");
  auto whole = list_tree_files(root, "saves", {TreeSelection::Whole{}});
  ASSERT_TRUE(whole);
  // Paths are relative to the root, joined with forward slashes and sorted by name, although "b"
  // was written before "a". The link to saves/c is counted and not followed, so d appears once.
  EXPECT_EQ(rels(*whole), (std::vector<std::string>{"saves/a", "saves/b", "saves/c/d"}));
  EXPECT_EQ(whole->links_skipped, 1u);
  EXPECT_EQ(whole->files[2].size, 3u);

  write_file(root / "m" / "XaeroWaypoints" / "w.txt", "x");
  write_file(root / "m" / "XaeroWorldMap" / "deep" / "m.bin", "x");
  write_file(root / "m" / "xaero" / "no.txt", "x");
  write_file(root / "m" / "XaeroNotes.txt", "x");
  fs::create_directory_symlink(root / "saves", root / "m" / "XaeroLinked");
  auto pre = list_tree_files(root, "m", {TreeSelection::Prefixed{{"Xaero"}}});
  ASSERT_TRUE(pre);
  // The prefix selects folders directly under "m" and takes everything below them. The match is
  // case-sensitive, so "xaero" is left out, and so is XaeroNotes.txt, a file and not a folder.
  // XaeroLinked matches but is a link, hence the one skipped.
  EXPECT_EQ(rels(*pre), (std::vector<std::string>{"m/XaeroWaypoints/w.txt", "m/XaeroWorldMap/deep/m.bin"}));
  EXPECT_EQ(pre->links_skipped, 1u);

  fs::create_symlink(root / "m" / "XaeroNotes.txt", root / "m" / "notes-link");
  auto top = list_tree_files(root, "m", {TreeSelection::TopFiles{}});
  ASSERT_TRUE(top);
  EXPECT_EQ(rels(*top), (std::vector<std::string>{"m/XaeroNotes.txt"}));
  // Both links directly under "m" count, XaeroLinked to a folder and notes-link to a file.
  EXPECT_EQ(top->links_skipped, 2u);

  auto missing = list_tree_files(root, "nothing", {TreeSelection::Whole{}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

// Each case puts a good file next to a subfolder with one bad name. The listing must fail as a
// whole and end its message with the reason, instead of leaving the file out.
TEST(TreeListing, UnusableNamesFailTheWholeListing) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("bad\xff"), "the name is not valid Unicode"},
      {"a\\b", "the name has a backslash, which Windows reads as a folder separator"},
  };
  for (const auto& [name, why] : cases) {
    // A fresh directory for each case, so the first bad name cannot cause the second failure.
    testing::TempDir dir;
    write_file(dir.path() / "t" / "ok.txt", "x");
    write_file(dir.path() / "t" / "sub" / name, "x");
    auto listed = list_tree_files(dir.path(), "t", {TreeSelection::Whole{}});
    ASSERT_FALSE(listed) << why;
    EXPECT_TRUE(listed.error().message.ends_with(why)) << listed.error().message;
  }
}

TEST(ModData, CloneSummaryCountsThroughLinksAndClearsSelectableForBrokenOnes) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "g";
  // A missing game folder gives zero counts and still leaves the last field true.
  EXPECT_EQ(summarize_mod_data(game), (ModDataSummary{0, 0, true}));
  write_file(dir.path() / "real" / "s1.litematic", "1234");
  fs::create_directories(game);
  fs::create_directory_symlink(dir.path() / "real", game / "schematics");
  write_file(game / "replay_recordings" / "r.mcpr", "12");
  write_file(game / "replay_recordings" / "sub" / "no.tmp", "123456");
  write_file(game / "xaero" / "minimap" / "Singleplayer_x" / "w.txt", "1");
  write_file(game / "journeymap" / "data" / "sp" / "j", "1");
  // Four files: 4 bytes through the schematics link, 2 in r.mcpr, and 1 each from xaero and
  // journeymap, 8 in all. The 6 bytes in replay_recordings/sub are not counted.
  EXPECT_EQ(summarize_mod_data(game), (ModDataSummary{4, 8, true}));
  fs::create_directory_symlink(dir.path() / "gone", game / ".bobby");
  // A broken link adds nothing to the counts and only turns the last field false.
  EXPECT_EQ(summarize_mod_data(game), (ModDataSummary{4, 8, false}));
}

// Has the external unzip program test the archive, as a reader independent of the writer; any exit
// status but 0 gives "bad", also when unzip is not installed.
std::string unzip_t(const fs::path& zip) {
  const std::string cmd = "unzip -t '" + zip.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? "ok" : "bad";
}

TEST(ExportArchive, UnsafeOverridesAreRefusedAndAFailureKeepsTheOldPack) {
  testing::TempDir dir;
  const fs::path dest = dir.path() / "pack.mrpack";
  write_file(dest, "the user's pack");
  // The cases are a parent step, a drive letter, an empty segment, a backslash, an empty name and
  // a "." segment. A valid entry precedes each, so the refusal must hold for a later entry too.
  for (const char* bad : {"overrides/../evil.txt", "overrides/C:/x", "overrides//x", "overrides/a\\b",
                          "overrides/", "overrides/./x"}) {
    auto r = write_export_archive(dest, {{"index.json", std::string("{}")}, {bad, std::string("x")}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), std::string("Modpack export failed: unsafe override path: ") + bad);
  }
  auto vanished = write_export_archive(dest, {{"overrides/a.txt", dir.path() / "gone.txt"}});
  ASSERT_FALSE(vanished);
  EXPECT_EQ(vanished.error().get<error::variants::Io>()->path, (dir.path() / "gone.txt").string());
  std::ifstream in(dest);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's pack");
  // The old pack is the only thing in the directory, so the failed exports left no partial file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ExportArchive, TwoExportsOfTheSameInputsAreTheSameBytes) {
  testing::TempDir dir;
  write_file(dir.path() / "cfg.toml", std::string(5000, 'c'));
  const std::vector<ExportEntry> entries{{"modrinth.index.json", std::string("{\"a\":1}")},
                                         {"overrides/config/x.toml", dir.path() / "cfg.toml"},
                                         {"../x", std::string("not checked outside overrides")}};
  ASSERT_TRUE(write_export_archive(dir.path() / "a.zip", entries));
  // Moves the source file's time five hours ahead between the exports; equal bytes then show that
  // the archive does not record it.
  fs::last_write_time(dir.path() / "cfg.toml", fs::file_time_type::clock::now() + std::chrono::hours(5));
  ASSERT_TRUE(write_export_archive(dir.path() / "b.zip", entries));
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(dir.path() / "a.zip"), read(dir.path() / "b.zip"));
  EXPECT_EQ(unzip_t(dir.path() / "a.zip"), "ok");
}

}  // namespace
}  // namespace quarnel::instances
