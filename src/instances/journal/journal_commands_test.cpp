/*
 * Drives the journal and report commands through a registry and dispatcher and checks the JSON
 * that callers receive. The fixture makes a temporary folder the data root and registers the
 * commands; a test then lays out files under instances/<id>, sends a JSON payload through call()
 * and compares the ok flag and the answer text. Refused instance ids, refused task ids and
 * unreadable files are told apart by those answers.
 */
#include "instances/journal/journal_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ipc/record.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace journal = instances::journal;

// Renders a launch entry whose timestamp is `at`, so a test can recognise it by time. The line
// feed is not included and callers add it.
std::string row(int at) {
  return journal::render_line(
      {static_cast<double>(at),
       {journal::JournalEvent::Launch{journal::LaunchOutcome::Ok, 0, 1, std::nullopt}}});
}

class JournalCommandTest : public ::testing::Test {
 protected:
  JournalCommandTest() : app(data_root::DataRoot(dir.path()), events) {
    register_journal_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }

  // Joins the id straight onto the path without the data root's check, so it suits only plain
  // folder names.
  std::filesystem::path journal_of(const char* id) const {
    return journal::journal_path(dir.path() / "instances" / id);
  }

  ipc::Answer call(const std::string& payload) { return call("instance_journal_read", payload); }
  // Waits for the answer, so a test can look at the files on disk as soon as this returns.
  ipc::Answer call(const char* command, const std::string& payload) {
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }

  // Declaration order matters: app is constructed from dir's path and from events, so both must
  // come before it. The dispatcher's context points at app and is declared last, so it is
  // destroyed first.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

TEST_F(JournalCommandTest, AnswersAndRefusalsHaveTheirExactTexts) {
  const std::string removal =
      R"({"at_unix_ms":2.0,"event":{"kind":"content","action":"mod_removed","subject":"Iris",)"
      R"("from_version":"1.7","to_version":null,"affected":null}})";
  // The file holds its rows oldest first. With a limit of 2 the answer is therefore row 3 followed
  // by the removal, and row 1 is left out.
  testing::write_file(journal_of("alpha"), row(1) + "\n" + removal + "\n" + row(3) + "\n");
  // A bad argument is answered with a plain JSON string starting with this text, while a refused
  // instance id is answered with an object that has a kind.
  const std::string prefix = "invalid args `limit` for command `instance_journal_read`: ";
  struct Row {
    std::string payload;
    bool ok;
    std::string json;
  };
  // A well-formed id without a folder gives an empty list. Ids with a separator, a dot-dot, a
  // drive-like colon or no characters are refused and echoed back unchanged in the error.
  const Row rows[] = {
      {R"({"instanceId":"alpha","limit":2})", true, "[" + row(3) + "," + removal + "]"},
      {R"({"instanceId":"missing","limit":2})", true, "[]"},
      {R"({"instanceId":"alpha","limit":"5"})", false,
       util::dump_compact(util::Json(prefix + R"(invalid type: string "5", expected u32)"))},
      {R"({"instanceId":"alpha","limit":-1})", false,
       util::dump_compact(util::Json(prefix + "invalid value: integer `-1`, expected u32"))},
      {R"({"instanceId":"alpha","limit":1.5})", false,
       util::dump_compact(util::Json(prefix + "invalid type: floating point `1.5`, expected u32"))},
      {R"({"instanceId":"alpha"})", false,
       util::dump_compact(
           util::Json(prefix + "command instance_journal_read missing required key limit"))},
      {R"({"instanceId":"../x","limit":2})", false, R"({"id":"../x","kind":"instance_not_found"})"},
      {R"({"instanceId":"..","limit":2})", false, R"({"id":"..","kind":"instance_not_found"})"},
      {R"({"instanceId":"","limit":2})", false, R"({"id":"","kind":"instance_not_found"})"},
      {R"({"instanceId":"a\\b","limit":2})", false, R"({"id":"a\\b","kind":"instance_not_found"})"},
      {R"({"instanceId":"c:alpha","limit":2})", false,
       R"({"id":"c:alpha","kind":"instance_not_found"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.payload);
    const ipc::Answer a = call(r.payload);
    EXPECT_EQ(a.ok, r.ok);
    EXPECT_EQ(a.json, r.json);
  }
}

TEST_F(JournalCommandTest, ZeroIsTheDefaultPageAndLargeLimitsStopAtTheJournalsCap) {
  std::string text;
  // 450 rows exceed both the default page of 200 and the cap of 400, so either limit shows in the
  // count.
  for (int i = 1; i <= 450; ++i) text += row(i) + "\n";
  testing::write_file(journal_of("alpha"), text);
  struct Row {
    std::uint32_t limit;
    std::size_t count;
  };
  // The last value is the largest a u32 holds; it must be clamped like 1000, not rejected or
  // wrapped.
  const Row rows[] = {{0, 200}, {1, 1}, {7, 7}, {400, 400}, {1000, 400}, {4294967295u, 400}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    const ipc::Answer a = call(R"({"instanceId":"alpha","limit":)" + std::to_string(r.limit) + "}");
    ASSERT_TRUE(a.ok) << a.json;
    const util::Json list = util::Json::parse(a.json);
    ASSERT_EQ(list.size(), r.count);
    // Whatever the limit, the list starts at the row written last, so a short page drops old rows
    // and not new ones.
    EXPECT_EQ(list[0]["at_unix_ms"], 450.0);
  }
}

TEST_F(JournalCommandTest, AnUnreadableJournalAnswersTheIoError) {
  // A folder in the file's place makes the read fail with EISDIR even for root, whom permission
  // bits would not stop.
  std::filesystem::create_directories(journal_of("alpha"));
  const ipc::Answer a = call(R"({"instanceId":"alpha","limit":0})");
  EXPECT_FALSE(a.ok);
  const util::Json expected = {
      {"kind", "io"},
      {"path", journal_of("alpha").string()},
      {"details", std::error_code(EISDIR, std::generic_category()).message()}};
  EXPECT_EQ(a.json, util::dump_compact(expected));
}

TEST_F(JournalCommandTest, ClearDropsTheHistoryAndRefusesIdsThatAreNotOneFolderName) {
  testing::write_file(journal_of("alpha"), row(1) + "\n");
  struct Row {
    std::string payload;
    bool ok;
    std::string json;
  };
  // The rows run in order on the same data root: the first call deletes alpha's journal and the
  // second finds it already gone.
  const Row rows[] = {
      {R"({"instanceId":"alpha"})", true, "null"},
      {R"({"instanceId":"alpha"})", true, "null"},  // twice
      {R"({"instanceId":"missing"})", true, "null"},
      {R"({"instanceId":".."})", false, R"({"id":"..","kind":"instance_not_found"})"},
      {R"({"instanceId":"a/b"})", false, R"({"id":"a/b","kind":"instance_not_found"})"},
      {R"({"instanceId":"c:alpha"})", false, R"({"id":"c:alpha","kind":"instance_not_found"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.payload);
    const ipc::Answer a = call("instance_journal_clear", r.payload);
    EXPECT_EQ(a.ok, r.ok);
    EXPECT_EQ(a.json, r.json);
  }
  EXPECT_FALSE(std::filesystem::exists(journal_of("alpha")));
  // The dot-dot id would name the data root itself, so this checks that the refused calls deleted
  // nothing above an instance folder.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "instances"));
  EXPECT_EQ(call(R"({"instanceId":"alpha","limit":0})").json, "[]");
}

TEST_F(JournalCommandTest, ReportReadAnswersTheReportOrNullAndNeverLeavesTheReportsFolder) {
  const auto alpha = dir.path() / "instances" / "alpha";
  const instances::TaskReport report{1, "0b8e6f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b", 5.0, {}};
  std::filesystem::create_directories(alpha);
  instances::persist_report(alpha, report);
  // Would be read if a task id could climb out of the reports folder.
  testing::write_file(alpha / ".quarnel" / "escape.json",
                      R"({"task_id":"x","at_unix_ms":1,"details":[]})");
  // The name is acceptable but the content is cut-off JSON, so the request gets past the name
  // check and fails in the parser.
  testing::write_file(alpha / ".quarnel" / "reports" / "bad.json", "{");

  const std::string reports = (alpha / ".quarnel" / "reports").string();
  struct Row {
    std::string payload;
    bool ok;
    std::string json;
  };
  // A task id that is no single file name gives null, exactly like an unknown one, whereas a bad
  // instance id in the last row is an error.
  const Row rows[] = {
      {R"({"instanceId":"alpha","taskId":"0b8e6f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b"})", true,
       util::dump_compact(ipc::to_wire(report))},
      {R"({"instanceId":"alpha","taskId":"never"})", true, "null"},
      {R"({"instanceId":"missing","taskId":"never"})", true, "null"},
      {R"({"instanceId":"alpha","taskId":"../escape"})", true, "null"},
      {R"({"instanceId":"alpha","taskId":".."})", true, "null"},
      {R"({"instanceId":"alpha","taskId":"..\\escape"})", true, "null"},
      {R"({"instanceId":"alpha","taskId":""})", true, "null"},
      {R"({"instanceId":"../alpha","taskId":"never"})", false,
       R"({"id":"../alpha","kind":"instance_not_found"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.payload);
    const ipc::Answer a = call("instance_report_read", r.payload);
    EXPECT_EQ(a.ok, r.ok);
    EXPECT_EQ(a.json, r.json);
  }
  const ipc::Answer bad = call("instance_report_read", R"({"instanceId":"alpha","taskId":"bad"})");
  EXPECT_FALSE(bad.ok);
  const util::Json error = util::Json::parse(bad.json);
  EXPECT_EQ(error["kind"], "io");
  EXPECT_EQ(error["path"], reports + "/bad.json");
  // Only the prefix is fixed here; the parser's own wording after it is left unchecked.
  EXPECT_TRUE(error["details"].get<std::string>().starts_with("parse: ")) << bad.json;
}

}  // namespace
}  // namespace quarnel::instances
