// Staged pack files: names, the private folder, the sweep's ages, removal and concurrency.
#include "mods/modpack/source/stage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "diag/log_capture.hpp"
#include "network/allowlist.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using Clock = std::chrono::system_clock;

// Lower case, 36 characters, hyphens in the canonical places: a valid stem to which the tests add
// extensions.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Creates the file, or replaces its content; its age is then set separately with `set_mtime`.
void touch(const fs::path& file, std::string_view bytes = "x") {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The last-write time set to `at`, to the nanosecond.
void set_mtime(const fs::path& file, Clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
  timespec times[2];
  // Splits the count into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and 500,000,000
  // ns. Access and modification time get the same value.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
  // Without following links, so a link's own time can be set. A failed ASSERT leaves only this
  // helper, and the calling test runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// lstat reports on the path itself, so a link in place of a file or folder would show its own mode
// and not its target's.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Each refused name breaks the form in one way: upper case, missing hyphens, braces, an empty or
// absent extension, a leading dot, a digit past f, or an underscore for a hyphen.
TEST(StagedFileName, CanonicalLowerCaseUuidAndAnExtension) {
  const struct {
    std::string name;
    bool staged;
  } cases[] = {
      {std::string(kUuid) + ".mrpack", true},
      {std::string(kUuid) + ".ftbpack.json", true},
      {std::string(kUuid) + ".mrpack.123-0.part", true},  // a download's part file goes too
      {"0F8FAD5B-D9CB-469F-A165-70867728950E.mrpack", false},
      {"0f8fad5bd9cb469fa16570867728950e.mrpack", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}.mrpack", false},
      {std::string(kUuid) + ".", false},
      {std::string(kUuid), false},
      {"." + std::string(kUuid), false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g.zip", false},
      {"0f8fad5b-d9cb-469f-a165_70867728950e.zip", false},
      {"pack.mrpack", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_staged_file_name(c.name), c.staged) << c.name;
}

TEST(StagingSweep, RemovesStagedFilesADayOldOrMoreAndNothingElse) {
  testing::TempDir tmp;
  // Two levels below the temporary folder, because the code makes both the folder and its parent
  // private; `tmp.path()` itself must not be the parent.
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  ASSERT_TRUE(ensure_private_staging_dir(dir));
  // The same instant dates the files and is handed to the sweep, so the ages are exact to the
  // clock's resolution and the one-day limit can be tested on both sides.
  const auto now = Clock::now();
  const auto name = [](int i) {
    // The fixed part ends in ten digits of the last group and `i` supplies the other two, so
    // name(3) ends in 03 and stays a valid UUID for values up to 99.
    return fmt::format("0f8fad5b-d9cb-469f-a165-7086772895{:02d}.zip", i);
  };
  const struct {
    std::string file;
    std::chrono::nanoseconds age;
    bool removed;
  } files[] = {
      {name(1), std::chrono::seconds(86'399), false},
      {name(2), std::chrono::seconds(86'399) + std::chrono::nanoseconds(999'999'999), false},
      {name(3), std::chrono::seconds(86'400), true},
      {name(4), std::chrono::hours(24 * 400), true},
      {name(5), -std::chrono::seconds(1), false},  // written "in the future"
      {name(6), -std::chrono::hours(24 * 400), false},
      // Never ours, however old.
      {"0F8FAD5B-D9CB-469F-A165-708677289507.zip", std::chrono::hours(48), false},
      {"0f8fad5b-d9cb-469f-a165-708677289508", std::chrono::hours(48), false},
      {"my-pack.mrpack", std::chrono::hours(48), false},
  };
  for (const auto& f : files) {
    touch(dir / f.file);
    set_mtime(dir / f.file, now - f.age);
  }
  // A folder and a link named like staged files stay, and the link's target with them.
  const fs::path folder = dir / name(10);
  // Old enough and rightly named, so only the regular-file test in the sweep can save it.
  fs::create_directory(folder);
  set_mtime(folder, now - std::chrono::hours(48));
  touch(tmp.path() / "target");
  fs::create_symlink(tmp.path() / "target", dir / name(11));
  // Dates the link, not its target; otherwise the link would count as fresh and the test would not
  // reach the file-type check.
  set_mtime(dir / name(11), now - std::chrono::hours(48));

  const auto lines = sweep_staging_dir(dir, now);
  // A single line means the sweep met no errors; the 2 in it are name(3), at exactly 86,400 s, and
  // name(4), at 400 days.
  ASSERT_EQ(lines.size(), 1u) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(lines[0],
            fmt::format("modpack staging: removed 2 staged file(s) older than a day from {}",
                        dir.string()));
  for (const auto& f : files) EXPECT_EQ(!fs::exists(dir / f.file), f.removed) << f.file;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(dir / name(11)));
  EXPECT_TRUE(fs::exists(tmp.path() / "target"));

  // Nothing left to remove: no summary line.
  EXPECT_TRUE(sweep_staging_dir(dir, now).empty());
}

TEST(StagingSweep, AMissingFolderSaysNothingAndMakesNothing) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  // The parent is missing too, so this also covers a machine where nothing was ever staged.
  EXPECT_TRUE(sweep_staging_dir(dir, Clock::now()).empty());
  EXPECT_FALSE(fs::exists(dir.parent_path()));
}

TEST(StagingSweep, AFileInTheFolderPlaceIsReported) {
  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "quarnel-1");
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  // A regular file makes the open fail, yet access() finds something at the path, so the quiet
  // exit for a missing folder is not taken.
  touch(dir);
  const auto lines = sweep_staging_dir(dir, Clock::now());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      fmt::format("modpack staging: cannot list {} to clear old files: ", dir.string())))
      << lines[0];
}

TEST(WriteStagedFile, APrivateFreshFileEachTime) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  // No call prepares the folder first: staging has to create both levels itself. Zero bytes must
  // still give a real file.
  auto empty = write_staged_file_in(dir, "", StagedFileKind::Mrpack);
  ASSERT_TRUE(empty) << empty.error().message();
  auto again = write_staged_file_in(dir, "PK\x03\x04", StagedFileKind::Mrpack);
  ASSERT_TRUE(again);
  auto summary = write_staged_file_in(dir, "{}", StagedFileKind::AtlSummary);
  ASSERT_TRUE(summary);

  EXPECT_NE(*empty, *again);
  for (const auto* path : {&*empty, &*again, &*summary}) {
    EXPECT_EQ(fs::path(*path).parent_path(), dir);
    // Ties the names that staging makes to the check the sweep uses; if they drifted apart, staged
    // files would never be cleared.
    EXPECT_TRUE(is_staged_file_name(fs::path(*path).filename().string())) << *path;
    EXPECT_EQ(mode_of(*path), 0600u);
  }
  EXPECT_TRUE(empty->ends_with(".mrpack"));
  EXPECT_TRUE(summary->ends_with(".atlpack.json"));
  EXPECT_EQ(slurp(*empty), "");
  EXPECT_EQ(slurp(*again), std::string("PK\x03\x04"));
  // Both levels are checked, as an open parent would let others replace the private folder inside
  // it.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
}

TEST(WriteStagedFile, SweepsTheFolderFirst) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  ASSERT_TRUE(ensure_private_staging_dir(dir));
  const fs::path old = dir / (std::string(kUuid) + ".zip");
  // 25 hours is past the one-day limit, so the sweep that runs ahead of the write has to remove
  // it.
  touch(old);
  set_mtime(old, Clock::now() - std::chrono::hours(25));
  // Staging returns only the new path, so its sweep's report can be seen only in the log.
  diag::LogCapture log;
  auto staged = write_staged_file_in(dir, "new", StagedFileKind::Zip);
  ASSERT_TRUE(staged);
  EXPECT_FALSE(fs::exists(old));
  // Exactly one name is left: the old file is gone and the new one survived the sweep of its own
  // call.
  EXPECT_EQ(names_in(dir), std::set<std::string>{fs::path(*staged).filename().string()});
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "modpack staging: removed 1 staged file(s) older than a day from {}",
                             dir.string())});
}

// The shared temporary folder is open to other users: a folder they planted, or a link, is
// never written into; a folder of ours with loose bits is made owner-only.
TEST(WriteStagedFile, RefusesAFolderThatIsNotPrivatelyOurs) {
  testing::TempDir tmp;
  // Returns an empty string for the expected refusal and otherwise a text saying what happened
  // instead, so a failing EXPECT_EQ prints the cause.
  const auto refused = [](const fs::path& dir) {
    auto r = write_staged_file_in(dir, "x", StagedFileKind::Zip);
    if (r) return std::string("staged at ") + *r;
    const auto* io = r.error().get<v::Io>();
    if (!io) return r.error().message();
    // The error has to name the full staging folder even when it was the parent level that was
    // refused.
    return io->path == dir.string() ? std::string() : "wrong path " + io->path;
  };

  // A file where the folder belongs.
  fs::create_directories(tmp.path() / "a" / "quarnel-1");
  touch(tmp.path() / "a" / "quarnel-1" / "modpack");
  EXPECT_EQ(refused(tmp.path() / "a" / "quarnel-1" / "modpack"), "");

  // The folder, or its parent, a link to a folder elsewhere.
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directories(tmp.path() / "b" / "quarnel-1");
  fs::create_directory_symlink(tmp.path() / "elsewhere",
                               tmp.path() / "b" / "quarnel-1" / "modpack");
  EXPECT_EQ(refused(tmp.path() / "b" / "quarnel-1" / "modpack"), "");
  fs::create_directories(tmp.path() / "c");
  // Here the parent is the link. Opening the whole path in one go would follow it, as O_NOFOLLOW
  // covers just the last component; opening each level apart catches it.
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "c" / "quarnel-1");
  EXPECT_EQ(refused(tmp.path() / "c" / "quarnel-1" / "modpack"), "");
  // Neither link was written through, nor was a modpack folder made behind the second one.
  EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));

  // Another user's parent folder.
  fs::path foreign;
  // Root may enter and change anything, so it needs a folder given to another uid, and there the
  // owner check alone refuses. Other users can't chown, so they borrow a folder that root already
  // owns.
  if (::geteuid() == 0) {
    foreign = tmp.path() / "d" / "quarnel-1";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  } else {
    foreign = "/tmp";  // root's
  }
  EXPECT_EQ(refused(foreign / "modpack"), "");
  // The parent is refused before the inner level is tried, so nothing was created in the foreign
  // folder.
  EXPECT_FALSE(fs::exists(foreign / "modpack"));

  // Ours, but open to others: tightened.
  const fs::path loose = tmp.path() / "e" / "quarnel-1" / "modpack";
  fs::create_directories(loose);
  // Opened to 0777 on both levels, inner first, so that each has to be tightened separately.
  fs::permissions(loose, fs::perms::all);
  fs::permissions(loose.parent_path(), fs::perms::all);
  ASSERT_TRUE(write_staged_file_in(loose, "x", StagedFileKind::Zip));
  EXPECT_EQ(mode_of(loose), 0700u);
  EXPECT_EQ(mode_of(loose.parent_path()), 0700u);
}

TEST(WriteStagedFile, ConcurrentStagingsAndSweepsKeepEveryFreshFile) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  ASSERT_TRUE(ensure_private_staging_dir(dir));
  const auto now = Clock::now();
  constexpr int kOld = 24;
  // Names end in 00 to 23, and at 30 hours every one of them is due.
  for (int i = 0; i < kOld; ++i) {
    const fs::path old = dir / fmt::format("0f8fad5b-d9cb-469f-a165-7086772895{:02d}.zip", i);
    touch(old);
    set_mtime(old, now - std::chrono::hours(30));
  }
  constexpr int kThreads = 8;
  // Sized up front and each thread writes only its own index, so the slots need no lock and are
  // not moved by a reallocation.
  std::vector<std::string> staged(kThreads);
  std::vector<std::vector<std::string>> swept(kThreads);
  {
    diag::LogCapture log;  // the stagings' own sweep lines
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, t] {
        // Each thread sweeps twice, here and inside the staging call, so 16 sweeps compete for 24
        // files while fresh ones appear among them.
        swept[t] = sweep_staging_dir(dir, Clock::now());
        auto r = write_staged_file_in(dir, fmt::format("pack {}", t), StagedFileKind::Mrpack);
        // On failure the message takes the place of the path, so the content check further down
        // fails and prints it.
        staged[t] = r ? *r : r.error().message();
      });
    }
    for (auto& th : threads) th.join();
    // Read after the joins, when no thread can add lines. Sweeps inside staging log their lines
    // and don't return them, so they are merged in here for the total.
    for (const auto& line : log.lines()) swept[0].push_back(line);
  }
  std::size_t removed = 0;
  for (const auto& lines : swept) {
    for (const auto& line : lines) {
      unsigned n = 0;
      // Accepts only the summary form, so a line reporting a failed removal or an unreadable
      // folder fails the test.
      ASSERT_EQ(std::sscanf(line.c_str(), "modpack staging: removed %u staged", &n), 1) << line;
      removed += n;
    }
  }
  EXPECT_EQ(removed, static_cast<std::size_t>(kOld));  // each old file counted once
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(slurp(staged[t]), fmt::format("pack {}", t)) << staged[t];
    expected.insert(fs::path(staged[t]).filename().string());
  }
  // Equality of the whole set shows both that no fresh file was swept and that no old one was
  // left.
  EXPECT_EQ(names_in(dir), expected);
}

TEST(DownloadStagedFile, StreamsAndChecksTheDigest) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "quarnel-1" / "modpack";
  testing::HttpFixture cdn;
  // The fixture serves from the local machine, which has to be on the list of allowed hosts for
  // the downloads to start.
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  const std::string body(700 * 1024, 'p');  // past what the download holds in memory
  cdn.serve_bytes("/pack.mrpack", body);
  // The SHA-1 of `body`; it has to be replaced whenever the length or the fill character changes.
  const std::string sha1 = "a23709e1613e95c4a214c45243d1aef11375bf2c";

  auto wrong = download_staged_file_in(dir, cdn.url("/pack.mrpack"),
                                       {network::DigestKind::Sha1, std::string(40, '0')},
                                       StagedFileKind::Mrpack);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().get<v::HashMismatch>(), nullptr) << wrong.error().message();
  // The folder itself stays, but neither a finished file nor a partial one may remain in it.
  EXPECT_TRUE(fs::is_empty(dir));

  // This path was never served and no digest is given, so the failure comes from the request and
  // not from a comparison.
  auto missing = download_staged_file_in(dir, cdn.url("/gone.mrpack"), {}, StagedFileKind::Mrpack);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(fs::is_empty(dir));

  auto good = download_staged_file_in(dir, cdn.url("/pack.mrpack"),
                                      {network::DigestKind::Sha1, sha1}, StagedFileKind::Mrpack);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(slurp(*good), body);
  // Downloaded files must be as private as written ones, although they are created by other code.
  EXPECT_EQ(mode_of(*good), 0600u);
  EXPECT_EQ(names_in(dir), std::set<std::string>{fs::path(*good).filename().string()});
}

TEST(StagedPath, OnlyStagedNamesDirectlyInTheFolder) {
  // `modpack_staging_dir` doesn't use the root, so a path that doesn't exist will do.
  const data_root::DataRoot root("/nonexistent-root");
  auto dir = modpack_staging_dir(root);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->filename(), "modpack");
  EXPECT_EQ(dir->parent_path().filename(), fmt::format("quarnel-{}", ::geteuid()));
  const std::string name = std::string(kUuid) + ".mrpack";
  // The paths are compared as written and nothing is looked up on disk, so no files are created
  // for these cases.
  const struct {
    fs::path path;
    bool inside;
  } cases[] = {
      {*dir / name, true},  // need not exist
      {*dir / "sub" / name, false},
      {dir->parent_path() / name, false},
      {fs::path("modpack") / name, false},
      {*dir / "my-pack.mrpack", false},
      {*dir, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_inside_modpack_stage(root, c.path).has_value(), c.inside) << c.path;
}

TEST(StagedFileGuard, RemovesWhatItHoldsOnly) {
  testing::TempDir tmp;
  const fs::path held = tmp.path() / (std::string(kUuid) + ".zip");
  const fs::path other = tmp.path() / "mine.zip";
  touch(held);
  touch(other);
  { StagedFileGuard guard(held); }
  { StagedFileGuard guard(std::nullopt); }
  { StagedFileGuard guard(held); }  // already gone: quiet
  // Three guards have run by now: the first removed the file, the empty one touched nothing, and
  // the third found it gone.
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other));

  EXPECT_EQ(std::get<bool>(remove_staged_file(held)), false);
  // A folder now takes the file's place; unlink refuses it, which forces the failure result
  // without depending on permissions.
  fs::create_directory(held);
  const auto failed = remove_staged_file(held);
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_TRUE(std::get<std::string>(failed).starts_with(
      fmt::format("modpack staging: could not remove {}: ", held.string())));
}

}  // namespace
}  // namespace quarnel::mods::modpack
