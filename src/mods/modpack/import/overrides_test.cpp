// A pack's overrides written into a game folder: which entries count, the client copy winning,
// paths and links that would leave the folder, the size caps, and worlds the instance has.
#include "mods/modpack/import/overrides.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "network/digest.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using namespace fixtures;

// Each test runs on a fresh temporary directory: archive() writes a pack there, open() loads it,
// and extract() passes it to extract_overrides with `game` as the target while recording the
// progress calls. Tests then compare what lies on disk with the returned report or error. State
// carries over between extractions in one test: `game` keeps its files and `ticks` keeps growing,
// so a test that needs a clean folder removes it first.
class Overrides : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Initialised from `dir`, so it has to be declared after it. The fixture doesn't create the
  // folder; a test that needs something in it beforehand makes it first.
  const fs::path game = dir.path() / "instance" / ".minecraft";
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ticks;

  // The pack has the same path on each call, so a second call in a test takes the place of the
  // first pack.
  fs::path archive(const std::vector<ZipEntry>& entries) {
    const fs::path path = dir.path() / "pack.mrpack";
    write_zip(path, entries);
    return path;
  }
  util::MemoryZip open(const fs::path& path) {
    auto zip = util::MemoryZip::open_file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(zip) << zip.error().message();
    return std::move(*zip);
  }
  // `shared` is taken by value so that the span made from it stays valid for the whole call. The
  // progress lambda appends to `ticks` without a lock, which relies on progress calls never
  // overlapping.
  Result<ExtractedOverrides> extract(const fs::path& path, const std::set<WorldKey>& worlds = {},
                                     std::vector<std::string> shared = {}, OverrideCaps caps = {}) {
    auto zip = open(path);
    return extract_overrides(zip, game, worlds, shared,
                             [&](std::uint32_t i, std::uint32_t n) { ticks.emplace_back(i, n); }, caps);
  }
};

TEST(OverridePaths, WorldKeysAndTrackedFiles) {
  const struct {
    std::string_view path;
    std::optional<WorldKey> world;
    bool tracked;
  } cases[] = {
      {"saves/My World/level.dat", WorldKey{"saves", "My World"}, false},
      {"Saves./My World/region/r.0.0.mca", WorldKey{"Saves.", "My World"}, false},
      {"SAVES /w/x", WorldKey{"SAVES ", "w"}, false},
      {"saves/", std::nullopt, false},
      {"config/saves/x", std::nullopt, false},
      {"mods/extra.jar.disabled", std::nullopt, true},
      {"mods/sub/x.jar", std::nullopt, true},
      {"mods/x.JAR", std::nullopt, false},
      {"resourcepacks/pack.zip", std::nullopt, true},
      {"shaderpacks/s.zip.disabled", std::nullopt, true},
      {"resourcepacks/sub/pack.zip", std::nullopt, false},
      {"shaderpacks/a.ZIP", std::nullopt, false},
      {"config/a.jar", std::nullopt, false},
  };
  // Both functions run on each path. The key keeps the spelling of the pack: "SAVES /w/x" gives
  // {"SAVES ", "w"}, not {"saves", "w"}. "saves/" names no world, and "config/saves/x" has saves
  // in the wrong place. File endings are matched with case, so mods/x.JAR is not tracked.
  for (const auto& c : cases) {
    EXPECT_EQ(override_world_key(c.path), c.world) << c.path;
    EXPECT_EQ(is_pack_content_path(c.path), c.tracked) << c.path;
  }
}

TEST_F(Overrides, ClientCopyWinsAndTrackedFilesAreReported) {
  // The common options.txt stands before the client one, so the result can't come from archive
  // order alone. "overrides/" and the entry with no prefix must not be listed, which leaves four
  // of the seven.
  const fs::path pack = archive({
      {"overrides/options.txt", "common"},
      {"client-overrides/options.txt", "client"},
      {"overrides/", ""},
      {"overrides/config/", ""},
      {"overrides/mods/extra.jar.disabled", "jar"},
      {"overrides/resourcepacks/sub/pack.zip", "zip"},
      {"config/elsewhere.txt", "no prefix"},
  });
  auto done = extract(pack);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(slurp(game / "options.txt"), "client");
  EXPECT_TRUE(fs::is_directory(game / "config"));
  EXPECT_EQ(slurp(game / "resourcepacks/sub/pack.zip"), "zip");
  EXPECT_FALSE(fs::exists(game / "elsewhere.txt"));
  // options.txt and the zip in a subfolder are written too, but only tracked files get a record.
  // The size is asserted first because the next check indexes element 0.
  ASSERT_EQ(done->written.size(), 1u);
  EXPECT_EQ(done->written[0], (OverrideContentRecord{"mods/extra.jar.disabled", "extra.jar.disabled",
                                                     network::hex_digest(network::DigestKind::Sha1, "jar"), 3}));
  EXPECT_TRUE(done->skipped.empty());
  // Four listed: the client options.txt, then config/, the jar and the nested zip.
  EXPECT_EQ(ticks, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  // Temporaries sit beside the file they become, so the search has to go into subfolders.
  for (const auto& e : fs::recursive_directory_iterator(game))
    EXPECT_EQ(e.path().filename().string().find(".quarnel-tmp"), std::string::npos) << e.path();
}

// A file is named only once written: one the instance has is replaced whole, a link where a
// file goes is replaced itself (its target untouched), and nothing temporary is left.
TEST_F(Overrides, WhatTheInstanceHasIsReplacedNotFollowed) {
  fs::create_directories(game / "config");
  // Longer than the new content on purpose: writing over it in place without truncating would
  // leave a tail of old text.
  testing::write_file(game / "options.txt", "the old options, longer than the new ones");
  const fs::path target = dir.path() / "target.txt";
  testing::write_file(target, "outside");
  // Opening this path for writing would follow the link and change target.txt outside the game
  // folder.
  fs::create_symlink(target, game / "config" / "linked.cfg");
  auto done = extract(archive({{"overrides/options.txt", "new"}, {"overrides/config/linked.cfg", "pack"}}));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(slurp(game / "options.txt"), "new");
  // slurp alone would read through a link, so the path is first shown to be no link any more, and
  // the target is checked separately below.
  EXPECT_FALSE(fs::is_symlink(game / "config" / "linked.cfg"));
  EXPECT_EQ(slurp(game / "config" / "linked.cfg"), "pack");
  EXPECT_EQ(slurp(target), "outside");
  for (const auto& e : fs::recursive_directory_iterator(game))
    EXPECT_EQ(e.path().filename().string().find(".quarnel-tmp"), std::string::npos) << e.path();
}

TEST_F(Overrides, EntriesThatWouldLeaveTheGameFolderFailTheWhole) {
  const struct {
    std::string label;
    std::string entry;  // under overrides/
    bool link = false;
  } cases[] = {
      {"parent", "../x"},         {"dot first", "./x"},        {"absolute", "/abs"},
      {"drive", "C:x"},           {"backslash", "a\\b"},       {"inner parent", "mods/../../x"},
      {"link entry", "mods/l.jar", true},
  };
  for (const auto& c : cases) {
    // Each case is a pack with a single entry, so the failure can only come from that entry.
    const fs::path pack = archive({{"overrides/" + c.entry, "x"}});
    // The path mods/l.jar is harmless by itself; only the link mark can make this case fail.
    if (c.link) mark_link(pack, "overrides/" + c.entry);
    auto done = extract(pack);
    ASSERT_FALSE(done) << c.label;
    ASSERT_NE(done.error().get<v::ModpackOverridesPathEscape>(), nullptr) << c.label << ": " << done.error().message();
    // The error names the entry without its overrides prefix, just as the table spells it.
    EXPECT_EQ(done.error().get<v::ModpackOverridesPathEscape>()->entry, c.entry) << c.label;
  }
  // "../x" and "mods/../../x" would both land here, one level above .minecraft; the next check
  // looks one level higher still.
  EXPECT_FALSE(fs::exists(dir.path() / "instance" / "x"));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));

  // A link the instance already has may not carry files out either, for a file or a folder.
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(game);
  // Both paths below look harmless as text. They leave the folder only once mods is resolved
  // through this link, so a check of the name alone would miss them.
  fs::create_directory_symlink(outside, game / "mods");
  for (const std::string entry : {"mods/a.jar", "mods/sub/"}) {
    auto done = extract(archive({{"overrides/" + entry, "x"}}));
    ASSERT_FALSE(done) << entry;
    ASSERT_NE(done.error().get<v::ModpackOverridesPathEscape>(), nullptr) << done.error().message();
  }
  // Also shows that mods/sub/ was not created through the link before the failure.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Overrides, PerFileCapEdgeWithRealSizes) {
  constexpr std::uint64_t kCap = OverrideCaps{}.per_file;
  // Exactly the cap, which is still allowed; one more byte is not.
  const std::string at_cap(kCap, '\0');
  // One declaring a byte more than the cap is skipped unread; one declaring 10 bytes is caught
  // by what comes out of it.
  const fs::path pack = archive({{"overrides/at-cap.bin", at_cap},
                                 {"overrides/over.bin", "tiny"},
                                 {"overrides/understated.bin", at_cap + '\0'}});
  // Only four bytes are stored, so a skip here can only rest on the declared size.
  declare_size(pack, "overrides/over.bin", kCap + 1);
  declare_size(pack, "overrides/understated.bin", 10);
  auto done = extract(pack);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(fs::file_size(game / "at-cap.bin"), kCap);
  EXPECT_FALSE(fs::exists(game / "over.bin"));
  EXPECT_FALSE(fs::exists(game / "understated.bin"));
  // Both report cap + 1, one from its declared size and the other from the bytes it really holds,
  // not the 10 it declares. The value is far below 2^53, so the double holds it exactly.
  EXPECT_EQ(done->skipped, (std::vector<SkippedOverride>{{"over.bin", double(kCap + 1), SkipReason::Size},
                                                         {"understated.bin", double(kCap + 1), SkipReason::Size}}));
  for (const auto& e : fs::directory_iterator(game))
    EXPECT_EQ(e.path().filename().string().find(".quarnel-tmp"), std::string::npos) << e.path();
}

TEST_F(Overrides, TotalCapEdgeAndSharedFiles) {
  // The entries a, b and c come to 100 + 100 + 50 = 250, exactly the total cap.
  const OverrideCaps caps{.per_file = 100, .total = 250};
  const std::vector<ZipEntry> exact = {{"overrides/a", std::string(100, 'a')},
                                       {"overrides/b", std::string(100, 'b')},
                                       {"overrides/OPTIONS.TXT", std::string(500, 'o')},
                                       {"overrides/c", std::string(50, 'c')}};
  auto fits = extract(archive(exact), {}, {"options.txt"}, caps);
  ASSERT_TRUE(fits) << fits.error().message();
  // OPTIONS.TXT matches the shared options.txt without case. Its 500 bytes exceed both caps, yet
  // the reason is Synced and the extraction succeeds, so a shared file is left out before either
  // cap counts it.
  EXPECT_EQ(fits->skipped, (std::vector<SkippedOverride>{{"OPTIONS.TXT", 500, SkipReason::Synced}}));
  EXPECT_FALSE(fs::exists(game / "OPTIONS.TXT"));

  // Otherwise the files of the first run would satisfy the check on c below.
  fs::remove_all(game);
  auto more = exact;
  more.push_back({"overrides/d", "d"});
  auto over = extract(archive(more), {}, {"options.txt"}, caps);
  ASSERT_FALSE(over);
  const auto* large = over.error().get<v::ModpackOverridesTooLarge>();
  ASSERT_NE(large, nullptr) << over.error().message();
  EXPECT_EQ(large->entry, "<aggregate>");
  // The running total including the entry that went over: 250 + 1 for d. The error names the sum,
  // not d.
  EXPECT_EQ(large->size, 251);
  EXPECT_EQ(large->cap, 250);
  EXPECT_TRUE(fs::exists(game / "c"));
  EXPECT_FALSE(fs::exists(game / "d"));
}

// Packs large enough to be written by several workers at once.
class ManyOverrides : public Overrides {
 protected:
  static constexpr int kFiles = 600;
  // Seven folders shared by all the files, so neighbours in the archive go to different folders:
  // 15 gives config/d1/f15.cfg.
  static std::string rel(int i) { return "config/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".cfg"; }
  // Files next to each other differ in their letter, so content written under a neighbour's name
  // is noticed.
  static std::string body(int i) { return std::string(100, static_cast<char>('a' + i % 26)); }
  // Counting numbers instead of one repeated byte, so a lost or misplaced block changes the text.
  static std::string big() {
    std::string out;
    for (int i = 0; out.size() < 1'000'000; ++i) out += std::to_string(i) + ",";
    return out;
  }
  // Gives 600 config files, a jar after each hundredth starting at 0, and one big file: 607
  // entries.
  std::vector<ZipEntry> pack() const {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
      entries.push_back({"overrides/" + rel(i), body(i)});
      if (i % 100 == 0) entries.push_back({"overrides/mods/m" + std::to_string(i) + ".jar", "jar" + std::to_string(i)});
    }
    // More than a worker reads before writing.
    entries.push_back({"overrides/config/big.bin", big()});
    return entries;
  }
  void expect_no_temporaries() const {
    for (const auto& e : fs::recursive_directory_iterator(game))
      EXPECT_EQ(e.path().filename().string().find(".quarnel-tmp"), std::string::npos) << e.path();
  }
};

TEST_F(ManyOverrides, EveryFileWholeAndTheReportInArchiveOrder) {
  const auto entries = pack();
  auto done = extract(archive(entries));
  ASSERT_TRUE(done) << done.error().message();
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(slurp(game / rel(i)), body(i)) << rel(i);
  EXPECT_EQ(slurp(game / "config/big.bin"), big());
  std::vector<std::string> jars;
  // Workers may finish in any order; the records must still follow the archive.
  for (const auto& record : done->written) jars.push_back(record.rel_path);
  EXPECT_EQ(jars, (std::vector<std::string>{"mods/m0.jar", "mods/m100.jar", "mods/m200.jar", "mods/m300.jar",
                                            "mods/m400.jar", "mods/m500.jar"}));
  // Ties a record to its own content: element 1 is m100.jar, which holds "jar100".
  EXPECT_EQ(done->written[1].sha1, network::hex_digest(network::DigestKind::Sha1, "jar100"));
  const auto n = static_cast<std::uint32_t>(entries.size());
  // One call before the first entry and one after each, so 608 for 607 entries, from (0, 607) to
  // (607, 607).
  ASSERT_EQ(ticks.size(), n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) EXPECT_EQ(ticks[i], std::pair(i, n));
  expect_no_temporaries();
}

// The total cap trips at the entry it trips at one file after another, and nothing after it
// was begun; an unsafe entry anywhere fails before any file is written.
TEST_F(ManyOverrides, FailuresAreTheOnesOfArchiveOrder) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < kFiles; ++i) entries.push_back({"overrides/" + rel(i), body(i)});
  // 40,050 bytes: files 0 to 399 take 40,000, and file 400 would bring the sum to 40,100, the size
  // the error must report.
  const OverrideCaps caps{.per_file = 100, .total = 100 * 400 + 50};
  auto over = extract(archive(entries), {}, {}, caps);
  ASSERT_FALSE(over);
  const auto* large = over.error().get<v::ModpackOverridesTooLarge>();
  ASSERT_NE(large, nullptr) << over.error().message();
  EXPECT_EQ(large->size, 100 * 401);
  // An exact boundary even with several workers: each file before the tripping one is finished,
  // and none from it onwards exists.
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(fs::exists(game / rel(i)), i < 400) << rel(i);
  expect_no_temporaries();

  fs::remove_all(game);
  // Placed after 600 good entries, so a check made only as each entry is written would leave files
  // behind.
  entries.push_back({"overrides/config/../../x", "x"});
  auto escaped = extract(archive(entries));
  ASSERT_FALSE(escaped);
  ASSERT_NE(escaped.error().get<v::ModpackOverridesPathEscape>(), nullptr) << escaped.error().message();
  // Folders may remain, files may not. The iterator throws if `game` is missing, so the loop also
  // needs the failed extraction to have left that folder.
  for (const auto& e : fs::recursive_directory_iterator(game)) EXPECT_TRUE(e.is_directory()) << e.path();
}

// A file that cannot be put in place stops the extraction with its error: what was written
// stays whole, nothing is left half-written or under a temporary name.
TEST_F(ManyOverrides, AWriteFailingMidwayLeavesNoPartialFile) {
  // A folder with something in it stands where file 300 goes, so the finished temporary can't be
  // renamed over it.
  fs::create_directories(game / rel(300) / "taken");
  auto done = extract(archive(pack()));
  ASSERT_FALSE(done);
  const auto* io = done.error().get<v::Io>();
  ASSERT_NE(io, nullptr) << done.error().message();
  // The error carries the resolved path, so the expected one starts from the canonical game
  // folder; the two differ if the temporary directory is reached through a link.
  EXPECT_EQ(io->path, (fs::canonical(game) / rel(300)).string());
  EXPECT_TRUE(fs::is_directory(game / rel(300) / "taken"));
  // How many files were done when the failure came depends on the workers, so only a minimum of
  // one is required. File 300 is left out because exists() is true for the folder there.
  int whole = 0;
  for (int i = 0; i < kFiles; ++i)
    if (i != 300 && fs::exists(game / rel(i))) {
      ASSERT_EQ(slurp(game / rel(i)), body(i)) << rel(i);
      ++whole;
    }
  EXPECT_GE(whole, 1);
  expect_no_temporaries();
}

TEST_F(Overrides, WorldsTheInstanceHasAreLeftAlone) {
  fs::create_directories(game / "saves" / "Kept");
  spit(game / "saves" / "Kept" / "level.dat", "mine");
  // A world folder with nothing in it does not count as an existing world, so the pack may fill
  // it.
  fs::create_directories(game / "saves" / "Empty");
  const fs::path pack = archive({{"overrides/saves/Kept/level.dat", "pack"},
                                 {"overrides/saves/Kept/region/r.0.0.mca", "pack"},
                                 {"overrides/saves/Empty/level.dat", "pack"},
                                 {"overrides/saves/New/level.dat", "pack"}});
  diag::LogCapture log;
  auto zip = open(pack);
  const auto worlds = existing_override_worlds(zip, game);
  // Two entries name Kept, but they fall together into one key and one log line.
  EXPECT_EQ(worlds, (std::set<WorldKey>{{"saves", "Kept"}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[modpack::overrides] these worlds already exist and are left as they are: saves/Kept"}));
  auto done = extract(pack, worlds);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(slurp(game / "saves/Kept/level.dat"), "mine");
  // The pack's region file had no counterpart in Kept, yet it is left out: the whole world is
  // skipped, not just the files that clash.
  EXPECT_FALSE(fs::exists(game / "saves/Kept/region"));
  EXPECT_EQ(slurp(game / "saves/Empty/level.dat"), "pack");
  EXPECT_EQ(slurp(game / "saves/New/level.dat"), "pack");
  // Worlds left alone are reported through the log, not in `skipped`.
  EXPECT_TRUE(done->skipped.empty());

  // A world whose state cannot be told is left out too, and said so.
  const fs::path other = dir.path() / "other";
  fs::create_directories(other);
  // With a plain file named saves, nothing below it can be looked up, so Kept, Empty and New all
  // count as existing.
  spit(other / "saves", "a file where the saves folder belongs");
  diag::LogCapture unreadable;
  EXPECT_EQ(existing_override_worlds(zip, other).size(), 3u);
  // One line for each world here, unlike the single line that lists worlds known to exist.
  ASSERT_EQ(unreadable.lines().size(), 3u);
  EXPECT_NE(unreadable.lines()[0].find("could not check"), std::string::npos) << unreadable.lines()[0];
}

}  // namespace
}  // namespace quarnel::mods::modpack
