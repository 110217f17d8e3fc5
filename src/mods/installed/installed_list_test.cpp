// Reconciling an instance's registry with the jars in its mods folder, and the hash memos that
// spare reading unchanged jars.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/mods_test_support.hpp"
#include "network/digest.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
namespace fs = std::filesystem;

std::string sha1_of(std::string_view bytes) {
  return network::hex_digest(network::DigestKind::Sha1, bytes);
}

std::string upper(std::string s) {
  // toupper takes an int and is undefined for negative values other than EOF, hence the step
  // through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A row with a catalogue identity. The tests tell it from an adopted one by its source, which
// adoption leaves unset.
InstalledMod row(std::string filename, std::string sha1, bool enabled = true) {
  InstalledMod m;
  m.filename = std::move(filename);
  m.sha1 = std::move(sha1);
  m.source = ModSource::Modrinth;
  m.project_id = "p-" + m.filename;
  m.name = "Named " + m.filename;
  m.installed_at = "2026-01-01T00:00:00+00:00";
  m.enabled = enabled;
  return m;
}

struct Expect {
  std::string filename;
  // Left empty where the hash is not compared, as in the upper-case case, whose row keeps its own
  // spelling.
  std::string sha1;
  bool enabled;
  bool adopted;  // no catalogue identity
};

// Each case puts rows in a record, arranges the mods folder, reconciles once and compares the
// rows, the answer and the number of jars read. Cases with an `error` expect a failure that leaves
// rows and memo alone.
TEST(Reconcile, FollowsTheFolder) {
  const std::string A = "jar A bytes", B = "jar B bytes";
  struct Case {
    std::string name;
    std::vector<InstalledMod> rows;
    std::function<void(const fs::path& mods)> disk;
    std::vector<Expect> expect;
    bool changed;
    // Jars that hash_jar is asked to read. Entries passed over by name or file type count 0, and a
    // failed read counts 1.
    std::uint64_t reads;
    std::string error;  // a part of the failure's details, or empty
  };
  auto file = [](const fs::path& p, std::string_view text) { testing::write_file(p, text); };
  // The cases cover each way a row finds its jar. "renamed" and "switched off" match by hash,
  // "replaced under one name" by exact name only, and "Foo.jar/foo.jar" by name in another case,
  // where the row takes the folder's spelling but keeps its recorded hash.
  const std::vector<Case> cases = {
      {"renamed",
       {row("a.jar", sha1_of(A))},
       [&](auto m) { file(m / "b.jar", A); },
       {{"b.jar", sha1_of(A), true, false}},
       true,
       1,
       ""},
      {"switched off",
       {row("a.jar", sha1_of(A))},
       [&](auto m) { file(m / "a.jar.disabled", A); },
       {{"a.jar", sha1_of(A), false, false}},
       true,
       1,
       ""},
      {"replaced under one name",
       {row("a.jar", sha1_of(A))},
       [&](auto m) { file(m / "a.jar", B); },
       {{"a.jar", sha1_of(A), true, false}},
       false,
       1,
       ""},
      {"Foo.jar/foo.jar",
       {row("Foo.jar", sha1_of(A))},
       [&](auto m) { file(m / "foo.jar", B); },
       {{"foo.jar", sha1_of(A), true, false}},
       true,
       1,
       ""},
      {"upper-case SHA",
       {row("a.jar", upper(sha1_of(A)))},
       [&](auto m) { file(m / "a.jar", A); },
       {{"a.jar", "", true, false}},
       false,
       1,
       ""},
      {"adopted x.jar",
       {},
       [&](auto m) { file(m / "x.jar", A); },
       {{"x.jar", sha1_of(A), true, true}},
       true,
       1,
       ""},
      {"twins",
       {},
       [&](auto m) { file(m / "a.jar", A), file(m / "copy.jar", A); },
       {{"a.jar", sha1_of(A), true, true}, {"copy.jar", sha1_of(A), true, true}},
       true,
       2,
       ""},
      {"notes.txt.disabled",
       {},
       [&](auto m) { file(m / "notes.txt.disabled", A); },
       {{"notes.txt", sha1_of(A), false, true}},
       true,
       1,
       ""},
      {"a file named only .disabled",
       {},
       [&](auto m) { file(m / ".disabled", A); },
       {},
       false,
       0,
       ""},
      {"A.JAR", {}, [&](auto m) { file(m / "A.JAR", A); }, {}, false, 0, ""},
      {"folder old.jar",
       {},
       [&](auto m) { fs::create_directories(m / "old.jar"); },
       {},
       false,
       0,
       ""},
      {"symlink lib.jar",
       {},
       [&](auto m) {
         // The target is a regular file outside the mods folder, so being a link is the only
         // reason for it to be passed over.
         file(m.parent_path() / "elsewhere.jar", A);
         fs::create_symlink(m.parent_path() / "elsewhere.jar", m / "lib.jar");
       },
       {},
       false,
       0,
       ""},
      {"no folder",
       {row("a.jar", sha1_of(A))},
       [&](auto m) { fs::remove_all(m); },
       {},
       true,
       0,
       ""},
      {"dangling folder link",
       {row("a.jar", sha1_of(A))},
       [&](auto m) {
         // The test has already created the folder, and a link can't be made where an entry
         // exists.
         fs::remove_all(m);
         fs::create_symlink(m.parent_path() / "gone", m);
       },
       {{"a.jar", sha1_of(A), true, false}},
       false,
       0,
       "links to a missing target: "},
      {"unreadable jar",
       {row("a.jar", sha1_of(A))},
       [&](auto m) { file(m / "a.jar", A); },
       {{"a.jar", sha1_of(A), true, false}},
       false,
       1,
       "ermission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path inst = dir.path() / "inst";
    const fs::path mods = mods_dir(inst);
    fs::create_directories(mods);
    c.disk(mods);
    InstalledRegistry record;
    record.mods = c.rows;
    const InstalledRegistry before = record;
    std::optional<test::FileFault> fault;
    // The injected fault makes the read fail while the file stays in place, so the jar counts as
    // unreadable rather than as gone.
    if (c.name == "unreadable jar") fault.emplace("read", mods / "a.jar");
    // The counter belongs to the whole process, so only the difference across the call tells
    // anything about this case.
    const auto reads = jar_hash_reads();
    auto changed = reconcile_on_list(inst, record);
    EXPECT_EQ(jar_hash_reads() - reads, c.reads);
    if (!c.error.empty()) {
      ASSERT_FALSE(changed);
      const auto* e = changed.error().get<v::ModsInstancePath>();
      ASSERT_NE(e, nullptr) << changed.error().debug();
      EXPECT_NE(e->details.find(c.error), std::string::npos) << e->details;
      // Even the rows come back untouched, because the scan fails before the first edit. For the
      // dangling link this is what keeps "a.jar" from being dropped as gone.
      EXPECT_EQ(record.mods, before.mods);
      EXPECT_FALSE(fs::exists(hash_memo_path(inst)));
      continue;
    }
    ASSERT_TRUE(changed) << changed.error().debug();
    EXPECT_EQ(*changed, c.changed);
    // The record starts with the flag unset, so it must end up equal to the answer.
    EXPECT_EQ(record.external_change_pending, c.changed);
    ASSERT_EQ(record.mods.size(), c.expect.size());
    // Adopted jars come in the folder's listing order, which the file system picks.
    std::sort(record.mods.begin(), record.mods.end(),
              [](const InstalledMod& a, const InstalledMod& b) { return a.filename < b.filename; });
    // The expected rows are written in file name order to match the sort above.
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
      const auto& got = record.mods[i];
      const auto& want = c.expect[i];
      EXPECT_EQ(got.filename, want.filename);
      if (!want.sha1.empty()) {
        EXPECT_EQ(got.sha1, want.sha1);
      }
      EXPECT_EQ(got.enabled, want.enabled);
      EXPECT_EQ(!got.source.has_value(), want.adopted);
      if (want.adopted) {
        // With no catalogue title known, an adopted row shows its file name, without ".disabled".
        EXPECT_EQ(got.name, want.filename);
        EXPECT_FALSE(got.enrich_attempted);
        EXPECT_TRUE(got.requires_.empty());
        EXPECT_TRUE(got.installed_at.ends_with("+00:00")) << got.installed_at;
      }
    }
  }
}

// Both memos are tried in turn: the listing right after the first is served from memory, the one
// after forget_jar_sha1s from the file.
TEST(Reconcile, UnchangedJarsAreNotReadAgainNorAfterARestart) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  testing::write_file(mods_dir(inst) / "a.jar", "first");
  testing::write_file(mods_dir(inst) / "b.jar.disabled", "second");

  auto reads = jar_hash_reads();
  auto rows = list_installed(inst);
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(jar_hash_reads() - reads, 2u);
  const auto memo = load_hash_memo(inst);
  ASSERT_EQ(memo.entries.size(), 2u);
  // The file memo keeps the name on disk, while the row for this jar is called "b.jar".
  EXPECT_TRUE(memo.entries.contains("b.jar.disabled"));
  EXPECT_EQ(memo.entries.at("a.jar").sha1, sha1_of("first"));
  const auto registry_time = fs::last_write_time(registry_file_path(inst));
  const auto memo_text = testing::read_file(hash_memo_path(inst));

  reads = jar_hash_reads();
  ASSERT_TRUE(list_installed(inst));
  forget_jar_sha1s();  // as after a restart: only the file memo is left
  ASSERT_TRUE(list_installed(inst));
  // Covers both listings since the counter was taken: 0 reads in all.
  EXPECT_EQ(jar_hash_reads() - reads, 0u);
  // Unchanged time and text show that a listing which finds nothing new writes neither the
  // registry nor the memo.
  EXPECT_EQ(fs::last_write_time(registry_file_path(inst)), registry_time);
  EXPECT_EQ(testing::read_file(hash_memo_path(inst)), memo_text);

  // A memo of another version is ignored and replaced.
  testing::write_file(hash_memo_path(inst), R"({"version":2,"entries":{}})");
  // With the process memo still filled, both jars would be served from it and the ignored file
  // would not show up in the count.
  forget_jar_sha1s();
  reads = jar_hash_reads();
  ASSERT_TRUE(list_installed(inst));
  EXPECT_EQ(jar_hash_reads() - reads, 2u);
  EXPECT_EQ(load_hash_memo(inst).entries.size(), 2u);
}

// Each case lists a folder of two jars, makes one change and asks again. The folder named
// "sub.jar" passes the name test but has no regular-file stamp, so it doesn't count. The rewritten
// jar also changes its size, so the answer doesn't hang on how fine the file times are.
TEST(Reconcile, TheFolderIsAsLastListedUntilAJarChanges) {
  const struct Case {
    const char* name;
    std::function<void(const fs::path& mods)> change;
    bool as_listed;
  } cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"a folder beside the jars", [](const fs::path& m) { fs::create_directories(m / "sub.jar"); }, true},
      {"switched off", [](const fs::path& m) { fs::rename(m / "a.jar", m / "a.jar.disabled"); }, false},
      {"switched on", [](const fs::path& m) { fs::rename(m / "b.jar.disabled", m / "b.jar"); }, false},
      {"removed", [](const fs::path& m) { fs::remove(m / "a.jar"); }, false},
      {"added", [](const fs::path& m) { testing::write_file(m / "c.jar", "third"); }, false},
      {"rewritten", [](const fs::path& m) { testing::write_file(m / "a.jar", "first, longer"); }, false},
      {"never listed", [](const fs::path& m) { fs::remove(hash_memo_path(m.parent_path().parent_path())); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path inst = dir.path() / "inst";
    testing::write_file(mods_dir(inst) / "a.jar", "first");
    testing::write_file(mods_dir(inst) / "b.jar.disabled", "second");
    // Before the first listing there is no memo, and unknown counts as changed.
    EXPECT_FALSE(folder_as_last_listed(inst));
    ASSERT_TRUE(list_installed(inst));
    c.change(mods_dir(inst));
    EXPECT_EQ(folder_as_last_listed(inst), c.as_listed);
  }
}

TEST(Reconcile, TheListingTakesTheExternalChangeOnce) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  testing::write_file(mods_dir(inst) / "hand.jar", "by hand");
  auto first = list_taking_external_change(inst);
  ASSERT_TRUE(first) << first.error().debug();
  // Adopting the jar sets the flag and the same listing takes it, so the next one finds it cleared
  // in the saved registry.
  EXPECT_TRUE(first->second);
  auto second = list_taking_external_change(inst);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->second);
  // An internal listing leaves a change for the command to report.
  fs::rename(mods_dir(inst) / "hand.jar", mods_dir(inst) / "hand.jar.disabled");
  // Following the rename sets the flag in the saved registry, but this call does not take it.
  ASSERT_TRUE(list_installed(inst));
  auto third = list_taking_external_change(inst);
  ASSERT_TRUE(third);
  // This listing finds nothing new itself; the flag it reports was left by the listing before it.
  EXPECT_TRUE(third->second);
  ASSERT_EQ(third->first.size(), 1u);
  EXPECT_FALSE(third->first[0].enabled);
}

// While a change holds the pause, the folder is the change's: a listing reads the rows as they
// stand and writes nothing; the first listing after it settles as usual.
TEST(Reconcile, AListingDuringAChangeSettlesNothing) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  testing::write_file(mods_dir(inst) / "a.jar", "first");
  // A jar without a row and, below, a row without a jar: an ordinary listing would adopt the first
  // and drop the second, so either would show that the pause was ignored.
  testing::write_file(mods_dir(inst) / "placed.jar", "placed before its row");
  ASSERT_TRUE(save_installed_registry(registry_file_path(inst),
                                      InstalledRegistry{.mods = {row("a.jar", sha1_of("first")),
                                                                 row("not-yet.jar", sha1_of("coming"))}}));
  // The registry text as saved, to show below that not a byte of it was rewritten.
  const std::string before = testing::read_file(registry_file_path(inst));
  const auto names = [](const std::vector<InstalledMod>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.filename);
    return out;
  };
  {
    // Held to the end of the block, so the instance must still be paused after the inner pauses
    // have gone.
    ListingPause outer(inst);
    {
      // Moved, and a second one for the same folder spelled otherwise: released once each.
      ListingPause moved = ListingPause(dir.path() / "." / "inst");
      ListingPause taken = std::move(moved);
    }
    // A pause for another folder, held at the same time, must not disturb this one.
    ListingPause other(dir.path() / "other");
    auto listed = list_taking_external_change(inst);
    ASSERT_TRUE(listed) << listed.error().debug();
    EXPECT_EQ(names(listed->first), (std::vector<std::string>{"a.jar", "not-yet.jar"}));
    // Neither the jar without a row nor the row without a jar is reported as an external change
    // while the pause holds.
    EXPECT_FALSE(listed->second);
    EXPECT_EQ(testing::read_file(registry_file_path(inst)), before);
    EXPECT_FALSE(fs::exists(hash_memo_path(inst)));
  }
  auto settled = list_installed(inst);
  ASSERT_TRUE(settled) << settled.error().debug();
  // With the pauses gone, "not-yet.jar" is dropped and "placed.jar" adopted; new rows are
  // appended, which gives this order.
  EXPECT_EQ(names(*settled), (std::vector<std::string>{"a.jar", "placed.jar"}));
}

TEST(InstalledJarSha1, FindsEitherNameAndHashesAJarOnce) {
  testing::TempDir dir;
  const fs::path mods = dir.path() / "mods";
  testing::write_file(mods / "a.jar.disabled", "off");
  EXPECT_EQ(installed_jar_sha1(mods, "a.jar"), sha1_of("off"));
  // A folder takes the plain name, so the lookup has to go on to the ".disabled" file.
  fs::create_directories(mods / "b.jar");
  testing::write_file(mods / "b.jar.disabled", "folder first");
  EXPECT_EQ(installed_jar_sha1(mods, "b.jar"), sha1_of("folder first"));
  EXPECT_EQ(installed_jar_sha1(mods, "c.jar"), std::nullopt);

  testing::write_file(mods / "d.jar", std::string(1 << 20, 'd'));
  const auto reads = jar_hash_reads();
  std::vector<std::thread> threads;
  // Whichever thread passes the gate first reads the jar; the others find its hash in the memo,
  // before the gate or behind it, so four calls make one read.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { (void)installed_jar_sha1(mods, "d.jar"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(jar_hash_reads() - reads, 1u);
}

// Another client switching mods renames jars while the folder is listed: a jar gone between the
// listing and its look is skipped, never a failure of the whole folder.
TEST(Reconcile, JarsRenamedDuringTheListingAreSkipped) {
  testing::TempDir tmp;
  const fs::path inst = tmp.path() / "inst";
  const fs::path mods = mods_dir(inst);
  constexpr int kJars = 40;
  for (int i = 0; i < kJars; ++i) testing::write_file(mods / ("m" + std::to_string(i) + ".jar"), "jar " + std::to_string(i));
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    // Even rounds switch every jar off and odd ones back on. The limit on rounds ends the thread
    // even if `stop` were never set.
    for (int round = 0; round < 100'000 && !stop; ++round) {
      for (int i = 0; i < kJars; ++i) {
        const fs::path on = mods / ("m" + std::to_string(i) + ".jar");
        // Rename errors are ignored, as the thread is only there to keep names moving while the
        // folder is read.
        std::error_code ec;
        if (round % 2 == 0) fs::rename(on, on.string() + ".disabled", ec);
        else fs::rename(on.string() + ".disabled", on, ec);
      }
    }
  });
  int failed = 0;
  std::string first;
  for (int k = 0; k < 150; ++k) {
    auto listed = list_installed(inst);
    // Only the first failure's message is kept, to be shown with the count. The number of rows is
    // not checked, since a jar caught between its two names may be missing from a listing.
    if (!listed && failed++ == 0) first = listed.error().message();
  }
  // Set before the join, which would otherwise wait for all the remaining rounds.
  stop = true;
  toggler.join();
  EXPECT_EQ(failed, 0) << first;
}

}  // namespace
}  // namespace quarnel::mods
