/*
 * Checks the JSON form of task rows and reports, the helpers that fill rows, and the report store
 * on a real temporary folder. The format tests encode and decode in memory, while the store tests
 * write through persist_report or mint_and_record and then look at folder listings, read_report
 * and the captured log. Rotation tests first lay down older files with chosen sizes and times,
 * then persist one real report, since persisting is what triggers rotation. The fixture creates
 * the instance folder beforehand because persisting refuses to create it.
 */
#include "instances/journal/task_reports.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <set>

#include "instances/journal/background.hpp"
#include "instances/log_capture_test_util.hpp"
#include "ipc/record.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;


// Fills all the optional columns and uses the outcome that carries fields, so a round trip covers
// the present form of each. The exact-text test spells these values out and has to change along
// with them.
TaskDetail installed_row() {
  return {"Sodium",
          "mods/sodium.jar",
          TaskOrigin::Modrinth,
          "cdn.modrinth.com",
          1024.0,
          "da39a3ee5e6b4b0d3255bfef95601890afd80709",
          {DetailOutcome::Installed{Fetched::Downloaded, mods::Placement::Linked}}};
}

// The counterpart of installed_row: the three optional columns are empty and the outcome has no
// fields, which shows how absent values are written.
TaskDetail bare_row() {
  return {"config.toml", "config/x.toml", TaskOrigin::Archive,         std::nullopt,
          std::nullopt,  std::nullopt,    {DetailOutcome::Unchanged{}}};
}

// Sets access and modification time to a whole second, on a link itself rather than its target.
// The fatal assertion needs a void function and leaves only this helper, so the calling test goes
// on after a failure.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Lists subfolders and links as well as files, and throws when the folder does not exist. The set
// makes comparisons independent of directory order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(TaskReportFile, IsWrittenIndentedWithEveryRowKeyAndNoFinalNewline) {
  const TaskReport report{
      1, "0b8e6f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b", 1734270000000.0, {installed_row(), bare_row()}};
  // Pins the exact bytes: doubles keep a fraction even when whole (1024.0), empty optionals stay
  // as null keys, and an outcome's fields sit beside its kind instead of in a nested object.
  const std::string expected = R"({
  "version": 1,
  "task_id": "0b8e6f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b",
  "at_unix_ms": 1734270000000.0,
  "details": [
    {
      "name": "Sodium",
      "install_path": "mods/sodium.jar",
      "origin": "modrinth",
      "host": "cdn.modrinth.com",
      "bytes": 1024.0,
      "sha1": "da39a3ee5e6b4b0d3255bfef95601890afd80709",
      "outcome": {
        "kind": "installed",
        "fetched": "downloaded",
        "placement": "linked"
      }
    },
    {
      "name": "config.toml",
      "install_path": "config/x.toml",
      "origin": "archive",
      "host": null,
      "bytes": null,
      "sha1": null,
      "outcome": {
        "kind": "unchanged"
      }
    }
  ]
})";
  auto text = ipc::record_file_text(report, "report");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  // Reading starts from the literal, not from the encoder's output, so the reader is checked
  // against the pinned form on its own.
  auto back = ipc::read_record<TaskReport>(expected, "report");
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(*back, report);

  // An empty list stays on one line as [], and a zero time is still written as a double.
  const TaskReport empty{1, "x", 0, {}};
  EXPECT_EQ(
      *ipc::record_file_text(empty, "report"),
      "{\n  \"version\": 1,\n  \"task_id\": \"x\",\n  \"at_unix_ms\": 0.0,\n  \"details\": []\n}");
}

TEST(TaskDetailRows, ReadAsTheirFormAllowsAndFailNamingWhatIsWrong) {
  // Leaves the object open after two keys; each case appends the remaining keys and the closing
  // brace.
  const std::string head = R"({"name":"a","install_path":"mods/a.jar",)";
  struct Row {
    const char* why;
    std::string json;
    std::optional<TaskDetail> read;  // absent: fails
    std::string failure_has = {};
  };
  // The result of the lenient cases. The variants below change one member each, so a mismatch
  // points at the column under test.
  TaskDetail plain{"a",          "mods/a.jar", TaskOrigin::Local,           std::nullopt,
                   std::nullopt, std::nullopt, {DetailOutcome::Unchanged{}}};
  TaskDetail sized = plain;
  sized.bytes = 1024.0;
  TaskDetail skipped = plain;
  skipped.outcome = {DetailOutcome::Skipped{"already there"}};
  TaskDetail installed = plain;
  installed.outcome = {DetailOutcome::Installed{Fetched::Cached, mods::Placement::Copied}};
  // The accepted cases show what a reader tolerates: absent or null optionals, unknown keys, an
  // integer for a double, and kind after the fields it governs. The rejected ones show its limits:
  // an unknown origin, a required key left out, or a key given twice.
  const Row rows[] = {
      {"optional keys left out", head + R"("origin":"local","outcome":{"kind":"unchanged"}})",
       plain},
      {"optional keys null",
       head +
           R"("origin":"local","host":null,"bytes":null,"sha1":null,"outcome":{"kind":"unchanged"}})",
       plain},
      {"an extra key", head + R"("origin":"local","later":[1,2],"outcome":{"kind":"unchanged"}})",
       plain},
      {"unchanged with extra keys",
       head + R"("origin":"local","outcome":{"kind":"unchanged","why":1}})", plain},
      {"integer bytes", head + R"("origin":"local","bytes":1024,"outcome":{"kind":"unchanged"}})",
       sized},
      {"kind last",
       head + R"("origin":"local","outcome":{"reason":"already there","kind":"skipped"}})",
       skipped},
      {"installed",
       head +
           R"("origin":"local","outcome":{"kind":"installed","fetched":"cached","placement":"copied"}})",
       installed},
      {"an origin outside the seven", head + R"("origin":"hangar","outcome":{"kind":"unchanged"}})",
       std::nullopt, "unknown variant `hangar`"},
      {"installed without placement",
       head + R"("origin":"local","outcome":{"kind":"installed","fetched":"cached"}})",
       std::nullopt, "missing field `placement`"},
      {"an outcome without kind", head + R"("origin":"local","outcome":{"reason":"x"}})",
       std::nullopt, "missing field `kind`"},
      {"a key twice", head + R"("origin":"local","origin":"local","outcome":{"kind":"unchanged"}})",
       std::nullopt, "duplicate field `origin`"},
      {"no outcome", head + R"("origin":"local"})", std::nullopt, "missing field `outcome`"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto got = ipc::read_record<TaskDetail>(r.json, "row");
    if (r.read) {
      ASSERT_TRUE(got) << got.error().debug();
      EXPECT_EQ(*got, *r.read);
    } else {
      ASSERT_FALSE(got);
      // Decoding failures arrive as Io errors whose details start with "parse: ". The fragment is
      // matched loosely, so text around it may change.
      const auto* io = got.error().get<error::variants::Io>();
      ASSERT_NE(io, nullptr);
      EXPECT_THAT(io->details, StartsWith("parse: "));
      EXPECT_THAT(io->details, ::testing::HasSubstr(r.failure_has));
    }
  }
  auto none = ipc::read_record<std::vector<TaskDetail>>("[]", "rows");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(TaskDetailRows, ProducersHelpers) {
  EXPECT_EQ(task_origin_from(mods::ModSource::Modrinth), TaskOrigin::Modrinth);
  EXPECT_EQ(task_origin_from(mods::ModSource::Curseforge), TaskOrigin::Curseforge);
  EXPECT_EQ(task_origin_from(mods::ModSource::Ftb), TaskOrigin::Ftb);
  EXPECT_EQ(task_origin_from(mods::ModSource::Atlauncher), TaskOrigin::Atlauncher);
  EXPECT_EQ(task_origin_from(mods::ModSource::Hangar), TaskOrigin::Local);
  EXPECT_EQ(task_origin_from(mods::ModSource::VanillaTweaks), TaskOrigin::Local);

  // Only the surrounding white space goes; the letter case of the hash is kept.
  EXPECT_EQ(detail_sha1("  AbC1\t\n"), "AbC1");
  EXPECT_EQ(detail_sha1(" \t "), std::nullopt);
  EXPECT_EQ(detail_sha1(""), std::nullopt);

  struct Host {
    const char* url;
    std::optional<std::string> host;
  };
  const Host hosts[] = {
      {"https://cdn.modrinth.com/data/x.jar", "cdn.modrinth.com"},
      {"https://user:pw@Edge.ForgeCDN.net:443/files?x=1", "edge.forgecdn.net"},
      {"http://[::1]:8080/a", "[::1]"},
      {"https://host.example?q", "host.example"},
      {"file:///tmp/x.jar", std::nullopt},
      {"not a url", std::nullopt},
      {"://host/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.url);
    EXPECT_EQ(detail_host(h.url), h.host);
  }
}

class TaskReportStoreTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so dir is ready when instance() uses it. The
  // reports folder is not created here, which leaves that step to the code under test.
  TaskReportStoreTest() { fs::create_directories(instance()); }
  fs::path instance() const { return dir.path() / "instances" / "alpha"; }
  fs::path reports() const { return reports_dir(instance()); }
  // An older report on disk with an exact size and modification time.
  fs::path filler(const std::string& name, std::size_t size, std::int64_t mtime) const {
    // The content is not a valid report, which does not matter: rotation goes by name, file type,
    // size and time and does not parse. The time is set last because writing the file would
    // refresh it.
    const fs::path path = reports() / name;
    testing::write_file(path, std::string(size, 'x'));
    set_mtime(path, mtime);
    return path;
  }
  // Persists a fresh report and returns its file name and size.
  std::pair<std::string, std::uint64_t> persist() const {
    // The size comes from encoding the same report again, so it holds even if rotation were to
    // remove the file. The creation time of 1 ms has no bearing on rotation, which uses file
    // times.
    const TaskReport report{kReportFileVersion, new_task_id(), 1.0, {installed_row()}};
    persist_report(instance(), report);
    return {report.task_id + ".json", ipc::record_file_text(report, "r")->size()};
  }

  testing::TempDir dir;
  LogCapture log;
};

TEST_F(TaskReportStoreTest, AMintedReportIsNamedByItsFreshIdAndReadsBackWhole) {
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // No runtime scope is active here, so the report is expected on disk as soon as the call
    // returns.
    const std::string id = mint_and_record(instance(), {installed_row(), bare_row()});
    ASSERT_EQ(id.size(), 36u);
    // Four bytes make eight digits, which puts the first hyphen at index 8. Byte 6 starts at index
    // 14 (12 digits and 2 hyphens) and its high half is forced to 4; byte 8 starts at index 19,
    // where the forced top bits 10 allow only 8, 9, a or b.
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    ids.insert(id);

    auto read = read_report(instance(), *util::SafeName::from(id));
    ASSERT_TRUE(read) << read.error().debug();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->version, kReportFileVersion);
    EXPECT_EQ((*read)->task_id, id);
    EXPECT_EQ((*read)->details, (std::vector<TaskDetail>{installed_row(), bare_row()}));
    EXPECT_EQ((*read)->at_unix_ms, std::floor((*read)->at_unix_ms));
  }
  EXPECT_EQ(ids.size(), 3u);
  std::set<std::string> files;
  for (const auto& id : ids) files.insert(id + ".json");
  EXPECT_EQ(names_in(reports()), files);  // no temporary sibling left behind
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TaskReportStoreTest, FromARuntimeThreadTheIdComesBackBeforeTheReportIsWritten) {
  std::deque<std::function<void()>> queued;
  // Replaces the submit hook with one that only queues, which lets the test decide when the write
  // happens. The lambda refers to the local queue, so the former hook is put back before the test
  // ends.
  const BlockingSubmit previous =
      set_blocking_submit([&](std::function<void()> work) { queued.push_back(std::move(work)); });
  std::string id;
  {
    RuntimeThreadScope runtime;
    id = mint_and_record(instance(), {bare_row()});
  }
  set_blocking_submit(previous);
  const auto name = *util::SafeName::from(id);
  // The id is already known while the file does not exist yet; a reader in that gap gets nothing
  // rather than an error.
  EXPECT_EQ(read_report(instance(), name).value(), std::nullopt);
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  EXPECT_TRUE(read_report(instance(), name).value().has_value());
}

TEST_F(TaskReportStoreTest, ADeletedInstanceIsNotBroughtBackAndTheIdStillReturns) {
  // With the instance folder gone, creating .quarnel inside it fails, and persisting stops before
  // any file is written. The caller still gets an id, and the failure shows up only as one log
  // line.
  fs::remove_all(instance());
  const std::string id = mint_and_record(instance(), {bare_row()});
  EXPECT_EQ(id.size(), 36u);
  EXPECT_FALSE(fs::exists(instance()));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("reports: failed to persist task " + id + " at " +
                                   (reports() / (id + ".json")).string() + ": "));
}

TEST_F(TaskReportStoreTest, ReadingAnswersNothingForAbsentReportsAndParseErrorsForBadOnes) {
  const auto name = *util::SafeName::from("task");
  // Here even the reports folder does not exist, and that reads the same as a report that was
  // never written.
  EXPECT_EQ(read_report(instance(), name).value(), std::nullopt);

  // Has neither a leading comma nor a closing brace; the cases supply both. The time is an integer
  // on purpose and must read back as 5.0.
  const std::string rest = R"("at_unix_ms":5,"details":[])";
  struct Row {
    const char* why;
    std::string text;
    std::optional<std::uint32_t> version;  // absent: fails with a parse error
  };
  // Only the version may be left out, and it then reads as 1. An unknown later version is passed
  // on unchanged instead of being refused.
  const Row rows[] = {
      {"no version reads as the first", R"({"task_id":"task",)" + rest + "}", 1},
      {"a later version is kept", R"({"version":7,"task_id":"task",)" + rest + "}", 7},
      {"an extra key is ignored", R"({"task_id":"task","extra":{"a":1},)" + rest + "}", 1},
      {"no task id", "{" + rest + "}", std::nullopt},
      {"no time", R"({"task_id":"task","details":[]})", std::nullopt},
      {"no details", R"({"task_id":"task","at_unix_ms":5})", std::nullopt},
      {"a key twice", R"({"task_id":"task","task_id":"task",)" + rest + "}", std::nullopt},
      {"a partly written file", R"({"task_id":"task",)", std::nullopt},
  };
  const fs::path path = reports() / "task.json";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    testing::write_file(path, r.text);
    auto read = read_report(instance(), name);
    if (r.version) {
      ASSERT_TRUE(read) << read.error().debug();
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ((*read)->version, *r.version);
      EXPECT_EQ((*read)->at_unix_ms, 5.0);
    } else {
      ASSERT_FALSE(read);
      const auto* io = read.error().get<error::variants::Io>();
      ASSERT_NE(io, nullptr);
      EXPECT_EQ(io->path, path.string());
      EXPECT_THAT(io->details, StartsWith("parse: "));
    }
  }
}

TEST_F(TaskReportStoreTest, RotationKeepsTheNewestFiftyAtTheCountEdge) {
  struct Row {
    int older;
    std::size_t left;
  };
  // The new report counts too: 49 older ones make exactly 50 and all stay, 50 make 51 and one
  // goes, 60 make 61 and eleven go.
  const Row rows[] = {{49, 50}, {50, 50}, {60, 50}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.older);
    fs::remove_all(reports());
    fs::create_directories(reports());
    for (int i = 0; i < r.older; ++i)
      filler("old-" + std::to_string(1000 + i) + ".json", 10, 1000 + i);
    const auto [written, size] = persist();
    const auto left = names_in(reports());
    EXPECT_EQ(left.size(), r.left);
    EXPECT_TRUE(left.count(written));
    // The oldest went first.
    const int gone = r.older + 1 - static_cast<int>(r.left);
    // With 60 older files gone is 11, so old-1000 to old-1010 must be absent and old-1011 onwards
    // present.
    for (int i = 0; i < r.older; ++i)
      EXPECT_EQ(left.count("old-" + std::to_string(1000 + i) + ".json"), i < gone ? 0u : 1u) << i;
  }
}

TEST_F(TaskReportStoreTest, RotationKeepsTheNewestWithinEightMebibytesAtTheByteEdge) {
  struct Row {
    const char* why;
    std::int64_t older_over_cap;  // the older report's size relative to what still fits
    bool older_kept;
  };
  const Row rows[] = {
      {"the total exactly at the cap", 0, true},
      {"one byte over", 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    fs::remove_all(reports());
    fs::create_directories(reports());
    // Measures a report with a different id. Ids have a fixed length of 36, so the one persisted
    // later has the same size, which the assertion after persisting confirms.
    const std::uint64_t size =
        ipc::record_file_text(TaskReport{kReportFileVersion, new_task_id(), 1.0, {installed_row()}},
                              "r")
            ->size();
    // With an offset of 0 the new report and this file add up to exactly kMaxReportBytes, leaving
    // no room for the single byte of oldest.json. With 1 this file no longer fits.
    filler("older.json", static_cast<std::size_t>(kMaxReportBytes - size + r.older_over_cap), 2000);
    filler("oldest.json", 1, 1000);  // small, but past the break it goes too
    const auto [written, written_size] = persist();
    ASSERT_EQ(written_size, size);
    const std::set<std::string> expected = r.older_kept
                                               ? std::set<std::string>{written, "older.json"}
                                               : std::set<std::string>{written};
    EXPECT_EQ(names_in(reports()), expected);
  }
}

TEST_F(TaskReportStoreTest, TheReportJustWrittenStaysEvenWhenOthersLookNewer) {
  fs::create_directories(reports());
  // Bigger than the cap on its own and stamped in the future: still older than what we write.
  filler("huge.json", static_cast<std::size_t>(kMaxReportBytes) + 1, 4'102'444'800);
  // Together with huge.json and the new report this makes 51 files, so both limits are exceeded.
  // These files share one time stamp with huge.json, and the test makes no claim about which of
  // them stay.
  for (int i = 0; i < 49; ++i) filler("future-" + std::to_string(i) + ".json", 10, 4'102'444'800);
  const auto [written, size] = persist();
  const auto left = names_in(reports());
  EXPECT_TRUE(left.count(written));
  EXPECT_FALSE(left.count("huge.json"));
}

TEST_F(TaskReportStoreTest, OnlyPlainJsonFilesCountOrGo) {
  fs::create_directories(reports());
  // Fifty older reports and the new one make 51, so exactly one, old-1000.json, has to go.
  for (int i = 0; i < 50; ++i) filler("old-" + std::to_string(1000 + i) + ".json", 10, 1000 + i);
  // Stamped older than the reports, these two would be the first to go if rotation counted them.
  // The extension match is case-sensitive, so .JSON is left alone.
  filler("notes.txt", 10, 1);
  filler("UPPER.JSON", 10, 1);
  fs::create_directories(reports() / "folder.json");
  // The link points to a report that survives. Rotation examines the link itself, which is not a
  // regular file, so it is neither counted nor removed.
  fs::create_symlink(reports() / "old-1049.json", reports() / "link.json");
  const auto [written, size] = persist();
  const auto left = names_in(reports());
  // Fifty counted reports, 49 old and one new, plus the four entries that rotation ignores.
  EXPECT_EQ(left.size(), 50u + 4u);
  for (const char* kept : {"notes.txt", "UPPER.JSON", "folder.json", "link.json"})
    EXPECT_TRUE(left.count(kept)) << kept;
  EXPECT_FALSE(left.count("old-1000.json"));
}

}  // namespace
}  // namespace quarnel::instances
