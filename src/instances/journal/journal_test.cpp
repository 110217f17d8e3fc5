/*
 * Pins down the journal's line format, its reader and its writer. The line tests render entries to
 * exact bytes, parse them back and check the reason given for unreadable lines. The file tests
 * then work on one instance folder in a temporary directory: entries are appended oldest first,
 * read back newest first, and trimmed once both a size and a count limit are passed. Appending
 * returns nothing to check, so the writer tests look at the file and at captured log lines. The
 * last test covers finding a mod's name and version by hash.
 */
#include "instances/journal/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "instances/journal/background.hpp"
#include "instances/log_capture_test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances::journal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a content entry from positional values. The inner braces wrap the Content alternative in
// a JournalEvent before it is paired with the time.
JournalEntry content(double at, ContentAction action, std::string subject,
                     std::optional<std::string> from, std::optional<std::string> to,
                     std::optional<double> affected, std::optional<std::string> report_id) {
  return {at,
          {JournalEvent::Content{action, std::move(subject), std::move(from), std::move(to),
                                 affected, std::move(report_id)}}};
}

JournalEntry launch(double at, LaunchOutcome outcome, std::optional<std::int32_t> exit_code,
                    double seconds, std::optional<std::string> log_path) {
  return {at, {JournalEvent::Launch{outcome, exit_code, seconds, std::move(log_path)}}};
}

// A short launch row stamped `at`, for journals whose order is what matters.
std::string row(int at) { return render_line(launch(at, LaunchOutcome::Ok, 0, 1, std::nullopt)); }

// Falls back to a description of the other error, so a wrong error kind fails the text match with
// a readable message instead of dereferencing null.
std::string details_of(const Error& e) {
  const auto* io = e.get<error::variants::Io>();
  return io ? io->details : "not an io error: " + e.debug();
}

// Checks both directions on the same row: the bytes are fixed because existing journals hold them,
// and reading them must give back an equal entry.
TEST(JournalLine, EveryEventShapeRendersToItsExactBytesAndReadsBack) {
  struct Row {
    JournalEntry entry;
    std::string line;
  };
  // An absent report_id leaves its member out, while the other absent values are written as null.
  // Doubles keep a trailing .0 even when whole, exit codes are plain integers, and text beyond
  // ASCII stays unescaped while control characters are escaped. The lowest exit code is spelled as
  // a subtraction because 2147483648 does not fit an int before the minus is applied.
  const Row rows[] = {
      {content(1700000000000, ContentAction::ModUpdated, "Sodium", "0.5.3", "0.5.8", std::nullopt,
               std::nullopt),
       R"({"at_unix_ms":1700000000000.0,"event":{"kind":"content","action":"mod_updated","subject":"Sodium",)"
       R"("from_version":"0.5.3","to_version":"0.5.8","affected":null}})"},
      {content(1700000000001, ContentAction::ModInstalled, "Create", std::nullopt, "0.5.1", 12,
               "task-7"),
       R"({"at_unix_ms":1700000000001.0,"event":{"kind":"content","action":"mod_installed","subject":"Create",)"
       R"("from_version":null,"to_version":"0.5.1","affected":12.0,"report_id":"task-7"}})"},
      {content(5, ContentAction::IntegrityRepaired, "", std::nullopt, std::nullopt, 3,
               std::nullopt),
       R"({"at_unix_ms":5.0,"event":{"kind":"content","action":"integrity_repaired","subject":"",)"
       R"("from_version":null,"to_version":null,"affected":3.0}})"},
      {content(6, ContentAction::DataCopied, "Ünï \"q\" \\ \t\x01 ✓", std::nullopt, std::nullopt, 0,
               std::nullopt),
       "{\"at_unix_ms\":6.0,\"event\":{\"kind\":\"content\",\"action\":\"data_copied\","
       "\"subject\":\"Ünï \\\"q\\\" \\\\ \\t\\u0001 ✓\",\"from_version\":null,\"to_version\":null,"
       "\"affected\":0.0}}"},
      {launch(1700000000000, LaunchOutcome::Ok, 0, 3600, "/games/a/logs/latest.log"),
       R"({"at_unix_ms":1700000000000.0,"event":{"kind":"launch","outcome":"ok","exit_code":0,)"
       R"("duration_seconds":3600.0,"log_path":"/games/a/logs/latest.log"}})"},
      {launch(7, LaunchOutcome::Crashed, -1, 0, std::nullopt),
       R"({"at_unix_ms":7.0,"event":{"kind":"launch","outcome":"crashed","exit_code":-1,)"
       R"("duration_seconds":0.0,"log_path":null}})"},
      {launch(8, LaunchOutcome::Stopped, std::nullopt, 42, std::nullopt),
       R"({"at_unix_ms":8.0,"event":{"kind":"launch","outcome":"stopped","exit_code":null,)"
       R"("duration_seconds":42.0,"log_path":null}})"},
      {launch(9, LaunchOutcome::Crashed, -2147483647 - 1, 1, std::nullopt),
       R"({"at_unix_ms":9.0,"event":{"kind":"launch","outcome":"crashed","exit_code":-2147483648,)"
       R"("duration_seconds":1.0,"log_path":null}})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(render_line(r.entry), r.line);
    auto back = parse_line(r.line);
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(*back, r.entry);
  }
}

TEST(JournalLine, DoublesTakeTheShortestRyuLayout) {
  struct Row {
    double value;
    const char* text;
  };
  // The rows sit around the points where the layout changes. Sixteen integer digits print in full,
  // but 1e16 would need seventeen and switches to an exponent. On the small side 0.00001234 is
  // still plain and 1.5e-7 is not. The twenty-digit value prints only the seventeen digits needed
  // to read back the same double.
  const Row rows[] = {
      {0, "0.0"},
      {1234567890123456, "1234567890123456.0"},  // 16 integer digits stay plain
      {1e16, "1e16"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {0.5, "0.5"},
      {1700000000000.25, "1700000000000.25"},
      {0.0001, "0.0001"},
      {0.00001234, "0.00001234"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {1.5e300, "1.5e300"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // Only the timestamp varies; the rest of the line is constant, so a mismatch can come from the
    // number's layout alone.
    const std::string line = render_line(launch(r.value, LaunchOutcome::Ok, 0, 1, std::nullopt));
    EXPECT_EQ(
        line,
        std::string(R"({"at_unix_ms":)") + r.text +
            R"(,"event":{"kind":"launch","outcome":"ok","exit_code":0,"duration_seconds":1.0,"log_path":null}})");
    auto back = parse_line(line);
    ASSERT_TRUE(back);
    // Exact equality is intended: the shortest text must still identify the same double, with no
    // tolerance.
    EXPECT_EQ(back->at_unix_ms, r.value);
  }
}

TEST(JournalLine, ReadingIsLenientWhereTheFormAllowsAndTheRewriteIsCanonical) {
  // This is the canonical ending shared by the content rows. Members missing from the input come
  // back as explicit nulls, except report_id, which disappears.
  const std::string content_tail =
      R"("kind":"content","action":"mod_removed","subject":"Iris","from_version":null,"to_version":null,"affected":null}})";
  struct Row {
    const char* why;
    std::string line;
    std::string rewritten;
  };
  // Repeated keys are tolerated only inside a member the reader does not know; a repeated known
  // member makes the line unreadable, as the next test shows.
  const Row rows[] = {
      {"integer time and a null report id",
       R"({"at_unix_ms":17,"event":{"kind":"content","action":"mod_removed","subject":"Iris","report_id":null}})",
       R"({"at_unix_ms":17.0,"event":{)" + content_tail},
      {"kind last, members reordered, exponent time",
       R"({"event":{"subject":"Iris","action":"mod_removed","kind":"content"},"at_unix_ms":1.7e1})",
       R"({"at_unix_ms":17.0,"event":{)" + content_tail},
      {"unknown members at both levels, one holding repeated keys",
       R"({"at_unix_ms":17,"v":2,"event":{"kind":"content","x":{"a":1,"a":2},"action":"mod_removed","subject":"Iris"}})",
       R"({"at_unix_ms":17.0,"event":{)" + content_tail},
      {"whitespace around and inside",
       " \t{ \"at_unix_ms\" : 17 ,\"event\":{ "
       "\"kind\":\"content\",\"action\":\"mod_removed\",\"subject\":\"Iris\" } }  \t",
       R"({"at_unix_ms":17.0,"event":{)" + content_tail},
      {"a launch with only its required members",
       R"({"at_unix_ms":3,"event":{"kind":"launch","outcome":"stopped","duration_seconds":2}})",
       R"({"at_unix_ms":3.0,"event":{"kind":"launch","outcome":"stopped","exit_code":null,"duration_seconds":2.0,"log_path":null}})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto entry = parse_line(r.line);
    ASSERT_TRUE(entry) << entry.error().debug();
    // Comparing the rewritten line shows that unknown members are dropped and that order, spacing
    // and number form are normalised, so a journal rewritten from its entries does not keep them.
    EXPECT_EQ(render_line(*entry), r.rewritten);
  }
}

TEST(JournalLine, UnreadableLinesSayWhy) {
  struct Row {
    std::string line;
    std::string reason;
  };
  // The outcome is already filled in, so passing another one produces the duplicate-field case,
  // and leaving out duration_seconds produces the missing-field case.
  auto launch_with = [](const std::string& members) {
    return R"({"at_unix_ms":1,"event":{"kind":"launch","outcome":"ok",)" + members + "}}";
  };
  // Supplies only the kind; the action and subject must come from the caller, which lets a row
  // leave either out.
  auto content_with = [](const std::string& members) {
    return R"({"at_unix_ms":1,"event":{"kind":"content",)" + members + "}}";
  };
  // The two large exit codes lie one step outside the i32 range on either side, so they must be
  // refused rather than wrapped. Members that may be null elsewhere are still refused when they
  // have the wrong type, and a null time or subject is refused because those are required.
  const Row rows[] = {
      {R"({"at_unix_ms":1,"event":{"kind":"launch")", "parse_error"},
      {launch_with(R"("duration_seconds":1})") + " x", "parse_error"},
      {"\xEF\xBB\xBF" + launch_with(R"("duration_seconds":1)"), "byte-order mark"},
      {"[1]", "invalid length 1, expected struct JournalEntry with 2 elements"},
      {R"({"event":{"kind":"launch","outcome":"ok","duration_seconds":1}})",
       "missing field `at_unix_ms`"},
      {R"({"at_unix_ms":null,"event":{"kind":"launch","outcome":"ok","duration_seconds":1}})",
       "invalid type: null, expected f64"},
      {R"({"at_unix_ms":1})", "missing field `event`"},
      {R"({"at_unix_ms":1,"event":{"outcome":"ok","duration_seconds":1}})", "missing field `kind`"},
      {R"({"at_unix_ms":1,"event":{"kind":"crash","outcome":"ok","duration_seconds":1}})",
       "unknown variant `crash`, expected `content` or `launch`"},
      {content_with(R"("action":"mod_exploded","subject":"x")"), "unknown variant `mod_exploded`"},
      {launch_with(R"("duration_seconds":1,"outcome":"killed")"), "duplicate field `outcome`"},
      {R"({"at_unix_ms":1,"event":{"kind":"launch","outcome":"killed","duration_seconds":1}})",
       "unknown variant `killed`, expected one of `ok`, `crashed`, `stopped`"},
      {content_with(R"("action":"mod_removed")"), "missing field `subject`"},
      {content_with(R"("action":"mod_removed","subject":null)"),
       "invalid type: null, expected a string"},
      {content_with(R"("action":"mod_removed","subject":"x","affected":"3")"),
       R"(invalid type: string "3", expected f64)"},
      {launch_with(R"("exit_code":0)"), "missing field `duration_seconds`"},
      {launch_with(R"("duration_seconds":1,"exit_code":1.5)"),
       "invalid type: floating point `1.5`, expected i32"},
      {launch_with(R"("duration_seconds":1,"exit_code":2147483648)"),
       "invalid value: integer `2147483648`, expected i32"},
      {launch_with(R"("duration_seconds":1,"exit_code":-2147483649)"),
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"at_unix_ms":1,"at_unix_ms":2,"event":{"kind":"launch","outcome":"ok","duration_seconds":1}})",
       "duplicate field `at_unix_ms`"},
      {launch_with(R"("duration_seconds":1,"kind":"launch")"), "duplicate field `kind`"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    auto entry = parse_line(r.line);
    ASSERT_FALSE(entry);
    EXPECT_THAT(details_of(entry.error()), StartsWith("parse: "));
    // A substring is enough because the parser may add more detail around the reason, while the
    // "parse: " prefix is checked as a fixed start.
    EXPECT_THAT(details_of(entry.error()), HasSubstr(r.reason));
  }
}

TEST(JournalTypes, BindingsDeclareNullableMembersAndAnOptionalReportId) {
  ipc::TypeCatalog catalog;
  // Describing the list alone has to register the entry, the event and both enums, since they are
  // reached through the entry's members.
  ipc::describe<std::vector<JournalEntry>>(catalog);
  for (const char* path :
       {"quarnel_lib::journal::JournalEntry", "quarnel_lib::journal::JournalEvent",
        "quarnel_lib::journal::ContentAction", "quarnel_lib::journal::LaunchOutcome"}) {
    EXPECT_NE(catalog.find(path), nullptr) << path;
  }
  const ipc::NamedTypeDesc* event = catalog.find("quarnel_lib::journal::JournalEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->rules.tag, "kind");
  // Both lists are filled in declaration order, content members before launch members, so
  // reordering the fields changes the expected result.
  std::vector<std::string> nullable, optional;
  for (const auto& variant : event->body.variants) {
    for (const auto& f : variant.fields) {
      // The two checks are independent. A nullable member may be null, and skip_if_none
      // additionally lets it be absent; report_id is the one member with both properties.
      if (f.type->kind == ipc::TypeDesc::Kind::Nullable) nullable.push_back(f.name);
      if (f.rules.skip_if_none) optional.push_back(f.name);
    }
  }
  EXPECT_EQ(nullable, (std::vector<std::string>{"from_version", "to_version", "affected",
                                                "report_id", "exit_code", "log_path"}));
  EXPECT_EQ(optional, (std::vector<std::string>{"report_id"}));

  const ipc::NamedTypeDesc* actions = catalog.find("quarnel_lib::journal::ContentAction");
  ASSERT_NE(actions, nullptr);
  // A new action changes this count, so the number has to be updated together with the enum.
  EXPECT_EQ(actions->body.variants.size(), 13u);
}

class JournalReadTest : public ::testing::Test {
 protected:
  // Only names the folder and does not create it, which lets tests start from an instance that
  // does not exist.
  std::filesystem::path instance() const { return dir.path() / "instances" / "alpha"; }
  // Tests call this without creating any folder first, so write_file has to make the missing
  // parents.
  void write_journal(std::string_view text) const {
    testing::write_file(journal_path(instance()), text);
  }
  // Reduces a read to its timestamps, which are enough to show both order and selection when rows
  // are numbered by time.
  std::vector<double> times(std::uint32_t limit) const {
    auto entries = journal_read(instance(), limit);
    // The streamed message is evaluated only on failure, so error() is not called on a successful
    // result. A fatal assertion cannot be used in a function that returns a value, hence the
    // separate check before the loop.
    EXPECT_TRUE(entries) << entries.error().debug();
    std::vector<double> out;
    if (entries)
      for (const auto& e : *entries) out.push_back(e.at_unix_ms);
    return out;
  }

  testing::TempDir dir;
};

TEST_F(JournalReadTest, TheJournalLivesInTheMetadataFolder) {
  EXPECT_EQ(journal_path(instance()), instance() / ".quarnel" / "journal.jsonl");
}

TEST_F(JournalReadTest, NoJournalIsAnEmptyList) {
  EXPECT_TRUE(times(5).empty());  // not even the instance folder exists
  // Now the metadata folder exists but the file does not, which must read the same as having no
  // instance folder.
  std::filesystem::create_directories(instance() / ".quarnel");
  EXPECT_TRUE(times(5).empty());
}

TEST_F(JournalReadTest, NewestFirstSkippingWhatIsNotAnEntry) {
  // Covers a carriage return before the line feed, an empty line, a line of blanks, text that is
  // not JSON, valid JSON with a fractional exit code, and a cut-off tail. The rows timed 9 and 4
  // must not show up, and none of the bad lines may end the read early.
  write_journal(
      row(1) + "\r\n" + "\n" + " \t \r\n" + "not json\n" + row(2) + "\n" +
      R"({"at_unix_ms":9,"event":{"kind":"launch","outcome":"ok","duration_seconds":1,"exit_code":0.5}})" +
      "\n" + row(3) + "\n" + R"({"at_unix_ms":4,"event":{"ki)");  // an append still being written
  EXPECT_EQ(times(10), (std::vector<double>{3, 2, 1}));
}

TEST_F(JournalReadTest, TheLastLineNeedsNoLineFeed) {
  // A complete entry at the end of the file counts even without its line feed; only an incomplete
  // one is skipped.
  write_journal(row(1) + "\n" + row(2));
  EXPECT_EQ(times(10), (std::vector<double>{2, 1}));
}

TEST_F(JournalReadTest, TheLimitKeepsTheNewestAndIsClamped) {
  std::string text;
  for (int i = 1; i <= 450; ++i) text += row(i) + "\n";
  write_journal(text);
  struct Row {
    std::uint32_t limit;
    std::size_t count;
    double newest;
    double oldest;
  };
  // Zero is raised to one entry at this level; the default page belongs to the command in front of
  // it. With 450 rows and the cap of 400, the oldest one returned is 450 - 400 + 1 = 51.
  const Row rows[] = {
      {0, 1, 450, 450},    {1, 1, 450, 450},     {3, 3, 450, 448},
      {400, 400, 450, 51}, {1000, 400, 450, 51},
  };
  for (const Row& r : rows) {
    // Names the limit in a failure message, since several rows share the same newest entry.
    SCOPED_TRACE(r.limit);
    const auto got = times(r.limit);
    ASSERT_EQ(got.size(), r.count);
    EXPECT_EQ(got.front(), r.newest);
    EXPECT_EQ(got.back(), r.oldest);
  }
}

TEST_F(JournalReadTest, ALineThatIsNotUtf8IsUnreadableAloneAndTheRestStillReads) {
  struct Row {
    const char* why;
    std::string bytes;
    std::size_t entries;
  };
  // The subject is split into a head and a tail so that raw bytes can go between them; escapes
  // such as \x80 have no meaning inside a raw string literal.
  const std::string head =
      R"({"at_unix_ms":2.0,"event":{"kind":"content","action":"mod_removed","subject":")";
  const std::string tail = R"("}})";
  // The count covers the first line and the line under test: 2 if it reads and 1 if it is skipped.
  // The overlong forms would decode to a slash, the surrogate row to U+D800 and the row above the
  // range to U+110000, all of which UTF-8 forbids.
  const Row rows[] = {
      {"two, three and four byte forms", "é ✓ \xF0\x9F\x98\x80", 2},
      {"stray continuation byte", "\x80", 1},
      {"overlong slash", "\xC0\xAF", 1},
      {"overlong three-byte form", "\xE0\x80\xAF", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"cut short by a crash", "\xE2\x82", 1},
      {"invalid lead byte", "\xFF", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    write_journal(row(1) + "\n" + head + r.bytes + tail + "\n" + row(3) + "\n");
    auto entries = journal_read(instance(), 10);
    ASSERT_TRUE(entries) << entries.error().debug();
    // The extra one is row(3), which follows the bad line and must still be read. Valid bytes
    // therefore give 3 entries and invalid ones 2.
    EXPECT_EQ(entries->size(), r.entries + 1);
    EXPECT_EQ(entries->front().at_unix_ms, 3);
  }
}

TEST_F(JournalReadTest, AJournalThatCannotBeReadIsAnIoErrorForItsPath) {
  std::filesystem::create_directories(
      journal_path(instance()));  // a folder where the file should be
  auto entries = journal_read(instance(), 10);
  // An absent journal is an empty list, but one that exists and cannot be read must not look
  // empty, so the failure has to reach the caller.
  ASSERT_FALSE(entries);
  const auto* io = entries.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  // The error names the journal file itself, not the instance folder that was passed in.
  EXPECT_EQ(io->path, journal_path(instance()).string());
  EXPECT_EQ(io->details, std::error_code(EISDIR, std::generic_category()).message());
}


class JournalStoreTest : public JournalReadTest {
 protected:
  // An append does not create a missing instance folder, so the writer tests need it in place; the
  // metadata folder below it is left for the append to make.
  JournalStoreTest() { std::filesystem::create_directories(instance()); }
  std::string file() const { return testing::read_file(journal_path(instance())); }
  // Makes a line of controllable size: one more character in the subject is one more byte in the
  // file.
  static std::string padded(int at, std::size_t subject_length) {
    return render_line(content(at, ContentAction::ModInstalled, std::string(subject_length, 's'),
                               std::nullopt, "1.0", std::nullopt, std::nullopt));
  }

  // Appends report failure only through the log, so tests read the captured lines to tell a
  // dropped entry from a written one.
  LogCapture log;
};

TEST_F(JournalStoreTest, AppendsOneLineEachOldestFirstCreatingTheMetadataFolder) {
  journal_append(instance(), launch(1, LaunchOutcome::Ok, 0, 1, std::nullopt));
  journal_append(instance(), launch(2, LaunchOutcome::Ok, 0, 1, std::nullopt));
  // The file keeps append order, the reverse of what journal_read returns, and the last line is
  // also closed by a line feed.
  EXPECT_EQ(file(), row(1) + "\n" + row(2) + "\n");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(JournalStoreTest, RecordingStampsWholeMillisecondsOfTheWallClock) {
  using namespace std::chrono;
  // The bounds are cut to whole milliseconds just as the stamp is. A finer lower bound of 10.7
  // would wrongly fail against a stamp of 10.
  const auto ms = [] {
    return static_cast<double>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  const double before = ms();
  journal_record(instance(), JournalEvent{JournalEvent::Launch{LaunchOutcome::Crashed, 1, 5, "x"}});
  const double after = ms();
  auto entries = journal_read(instance(), 10);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // The exact stamp cannot be known, so it is bracketed by clock readings taken before and after
  // the call.
  EXPECT_GE(entries->front().at_unix_ms, before);
  EXPECT_LE(entries->front().at_unix_ms, after);
  EXPECT_EQ(entries->front().event,
            (JournalEvent{JournalEvent::Launch{LaunchOutcome::Crashed, 1, 5, "x"}}));
}

TEST_F(JournalStoreTest, ARuntimeThreadHandsTheAppendToThePoolAndDoesNotWait) {
  // Stands in for the thread pool by holding the work without running it, so the moment before the
  // write can be observed.
  std::deque<std::function<void()>> queued;
  // The lambda refers to the local queue, so the old hook has to be put back before this test
  // ends.
  const BlockingSubmit previous =
      set_blocking_submit([&](std::function<void()> work) { queued.push_back(std::move(work)); });
  {
    // Marks this thread as a runtime thread until the end of the block; the queued work is run
    // later, outside the mark.
    RuntimeThreadScope runtime;
    journal_record(instance(), JournalEvent{JournalEvent::Launch{LaunchOutcome::Ok, 0, 1, {}}});
  }
  // Restored ahead of the first assertion that can return early, otherwise a failure there would
  // leave a hook pointing at a destroyed queue for later tests.
  set_blocking_submit(previous);
  // The missing file proves that the recording call neither wrote the entry itself nor waited for
  // the queued work.
  EXPECT_FALSE(std::filesystem::exists(journal_path(instance())));
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  auto entries = journal_read(instance(), 10);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);

  // Without a pool the runtime thread still gets its entry written.
  RuntimeThreadScope runtime;
  journal_record(instance(), JournalEvent{JournalEvent::Launch{LaunchOutcome::Ok, 0, 1, {}}});
  // One entry came from the queued work and the second was written during the call just above,
  // since it is readable at once.
  EXPECT_EQ(journal_read(instance(), 10)->size(), 2u);
}

TEST_F(JournalStoreTest, AnEntryForADeletedInstanceIsDroppedWithoutBringingTheFolderBack) {
  // Removes what the fixture created, imitating an instance deleted while an entry for it was
  // still on its way.
  std::filesystem::remove_all(instance());
  journal_append(instance(), launch(1, LaunchOutcome::Ok, 0, 1, std::nullopt));
  // Creating all parent folders during an append would bring back a nearly empty instance, which
  // this rules out.
  EXPECT_FALSE(std::filesystem::exists(instance()));
  const auto lines = log.lines();
  // Exactly one line is expected, and the fatal check also keeps the indexing below within bounds.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("journal: failed to record at " + instance().string() + ": "));
  EXPECT_THAT(lines[0], HasSubstr(std::error_code(ENOENT, std::generic_category()).message()));
}

TEST_F(JournalStoreTest, ATornLastLineStaysApartFromTheNextEntry) {
  struct Row {
    const char* why;
    std::string torn;
  };
  const Row rows[] = {
      {"cut inside the object", R"({"at_unix_ms":2.0,"event":{"ki)"},
      {"cut inside a character",
       R"({"at_unix_ms":2.0,"event":{"kind":"content","subject":"\xE2\x82)"},
      {"a whole entry without its line feed", row(2)},
      {"a carriage return without its line feed", row(2) + "\r"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Overwrites the whole journal, so a row does not see what the previous one appended.
    write_journal(row(1) + "\n" + r.torn);
    journal_append(instance(), launch(3, LaunchOutcome::Ok, 0, 1, std::nullopt));
    // The append notices that the file does not end in a line feed and writes one before its own
    // line. The torn text itself is kept byte for byte; without the separator the new entry would
    // be glued to it and lost as well.
    EXPECT_EQ(file(), row(1) + "\n" + r.torn + "\n" + row(3) + "\n");
    const auto got = times(10);
    ASSERT_FALSE(got.empty());
    // Only the two ends are compared, because the middle differs by row: a whole row(2) becomes
    // readable, while a cut one is skipped.
    EXPECT_EQ(got.front(), 3);
    EXPECT_EQ(got.back(), 1);
  }
}

// The journal is trimmed only when an append leaves it past the threshold AND it holds more
// entries than the cap. A blank padding line sets the exact size; a trim drops it.
TEST_F(JournalStoreTest, TrimsToTheNewestEntriesExactlyPastBothLimits) {
  struct Row {
    const char* why;
    int prefilled;            // entries before the append
    std::int64_t final_size;  // journal size right after the append
    bool garbled_line;        // one unreadable line among the entries
    bool trimmed;
  };
  // The append brings 400 prefilled entries to 401, one over the cap, and 399 to exactly the cap.
  // A size of 262'144 is still allowed and 262'145 is past it, so the first two rows differ by a
  // single byte.
  const Row rows[] = {
      {"at the size threshold", 400, 262'144, false, false},
      {"one byte past it", 400, 262'145, false, true},
      {"past it with only the cap of entries", 399, 300'000, false, false},
      {"past it with an unreadable line that does not count", 400, 262'145, true, true},
      {"past it with the cap plus an unreadable line", 399, 262'145, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::string text;
    for (int i = 1; i <= r.prefilled; ++i) {
      text += padded(i, 100) + "\n";
      // Placed after the second entry, within the range a trim keeps, so that its disappearance
      // comes from being unreadable and not from its age.
      if (r.garbled_line && i == 2) text += "{garbled\n";
    }
    // The same entry that padded() renders for this number, needed here as a value because
    // journal_append takes an entry and not a line.
    const JournalEntry appended =
        content(r.prefilled + 1, ContentAction::ModInstalled, std::string(100, 's'), std::nullopt,
                "1.0", std::nullopt, std::nullopt);
    // Works back from the wanted size: subtract the prefilled text, the line to be appended with
    // its line feed, and one byte for the padding line's own line feed.
    const std::int64_t pad = r.final_size - static_cast<std::int64_t>(text.size()) -
                             static_cast<std::int64_t>(render_line(appended).size() + 1) - 1;
    // A negative pad would turn into a huge length in the cast to size_t below.
    ASSERT_GE(pad, 0);
    write_journal(text + std::string(static_cast<std::size_t>(pad), ' ') + "\n");
    journal_append(instance(), appended);

    std::string kept;
    const int total = r.prefilled + 1;
    // With 401 entries a trim keeps from 401 - 400 + 1 = 2 onwards, so just the oldest one goes.
    // Without a trim the expected entries start at 1.
    const int first = r.trimmed ? total - static_cast<int>(kMaxEntries) + 1 : 1;
    for (int i = first; i <= total; ++i) kept += padded(i, 100) + "\n";
    if (r.trimmed) {
      // Comparing the full text shows that the padding line and any garbled line are gone and that
      // the kept entries are unchanged and in order.
      EXPECT_EQ(file(), kept);
    } else {
      EXPECT_EQ(static_cast<std::int64_t>(file().size()), r.final_size);
      // parse_journal applies no cap, so 401 entries are counted in the first row; blank and
      // garbled lines add nothing to the count.
      EXPECT_EQ(parse_journal(file()).size(), static_cast<std::size_t>(total));
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(instance() / ".quarnel"))
      names.push_back(e.path().filename().string());
    // Nothing but the journal may remain in the folder, so a trim must not leave a temporary file
    // behind.
    EXPECT_EQ(names, std::vector<std::string>{"journal.jsonl"});
  }
}

TEST_F(JournalStoreTest, ConcurrentAppendsNeverShareALineAndKeepEachThreadsOrder) {
  constexpr int kThreads = 8, kEach = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // The timestamp carries both the thread and its position: thread 3's sixth entry is 3 * 1000
      // + 5 = 3005. This stays unambiguous as long as a thread writes fewer than 1000 entries.
      for (int i = 0; i < kEach; ++i)
        journal_append(instance(), content(t * 1000 + i, ContentAction::ModEnabled,
                                           std::string(500, static_cast<char>('a' + t)), "1",
                                           std::nullopt, std::nullopt, std::nullopt));
    });
  }
  for (auto& t : threads) t.join();
  // 480 lines of ~630 bytes pass the threshold, so a few trims ran among the appends.
  const std::string text = file();
  const auto entries = parse_journal(text);
  // Two appends mixed into one line would leave a line that does not parse, so equal counts mean
  // that every line holds one entry.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(entries.size()));
  // A trim cuts back to the cap and not below it, so at least 400 entries remain. Fewer than 480
  // shows that at least one trim really happened.
  EXPECT_GE(entries.size(), kMaxEntries);
  EXPECT_LT(entries.size(), static_cast<std::size_t>(kThreads * kEach));
  // Starts below zero because the first entry of thread 0 has timestamp 0 and must still count as
  // later.
  std::vector<double> last(kThreads, -1);
  for (const auto& e : entries) {
    const int t = static_cast<int>(e.at_unix_ms) / 1000;
    // Strictly greater also catches an entry written twice. Only the order within a thread is
    // checked, as the threads interleave freely.
    EXPECT_GT(e.at_unix_ms, last[t]);
    last[t] = e.at_unix_ms;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(JournalStoreTest, ClearingRemovesOnlyTheJournalAndAbsenceIsSuccess) {
  journal_append(instance(), launch(1, LaunchOutcome::Ok, 0, 1, std::nullopt));
  testing::write_file(instance() / ".quarnel" / "reports" / "a.json", "{}");
  // The first round deletes the file and the second finds none; both must succeed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(journal_clear(instance()));
    EXPECT_FALSE(std::filesystem::exists(journal_path(instance())));
    EXPECT_TRUE(times(10).empty());
  }
  // Reports share the metadata folder with the journal, so clearing must remove the single file
  // and not the folder.
  EXPECT_TRUE(std::filesystem::exists(instance() / ".quarnel" / "reports" / "a.json"));
  EXPECT_TRUE(journal_clear(dir.path() / "instances" / "never-existed"));

  // A folder with something in it takes the journal's place, giving a removal that has to fail
  // rather than delete the contents.
  std::filesystem::create_directories(journal_path(instance()) / "inside");
  auto failed = journal_clear(instance());
  ASSERT_FALSE(failed);
  const auto* io = failed.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, journal_path(instance()).string());
  // The reason given is that the path is a directory, not that the directory is not empty.
  EXPECT_EQ(io->details, std::error_code(EISDIR, std::generic_category()).message());
}

TEST(JournalSubject, FindsTheFirstRowWhoseHashMatchesIgnoringAsciiCase) {
  // Fills in only the hash, the name and the version, the three values this lookup is tested on.
  const auto mod = [](std::string sha1, std::string name, std::optional<std::string> version) {
    mods::InstalledMod m;
    m.sha1 = std::move(sha1);
    m.name = std::move(name);
    m.version_number = std::move(version);
    return m;
  };
  // The second row differs from the first only in letter case, so both match ab12 and the expected
  // Sodium shows that the earlier one wins. The last hash is not hexadecimal at all and serves to
  // test letters beyond ASCII.
  const Result<std::vector<mods::InstalledMod>> listing = std::vector<mods::InstalledMod>{
      mod("ab12", "Sodium", "0.5"), mod("AB12", "Duplicate", "9"),
      mod("ff00", "Iris", std::nullopt), mod("\xC3\xA9", "Odd", std::nullopt)};
  struct Row {
    const char* sha1;
    std::optional<JournalSubject> found;
  };
  // The hash must match over its full length: ab1 and ab123 share a prefix with a listed one and
  // still find nothing. An entry without a version is found with its version left empty.
  const Row rows[] = {
      {"ab12", JournalSubject{"Sodium", "0.5"}},
      {"AB12", JournalSubject{"Sodium", "0.5"}},
      {"FF00", JournalSubject{"Iris", std::nullopt}},
      {"ab1", std::nullopt},
      {"ab123", std::nullopt},
      {"\xC3\x89", std::nullopt},  // only ASCII letters fold
      {"\xC3\xA9", JournalSubject{"Odd", std::nullopt}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sha1);
    EXPECT_EQ(journal_subject_by_sha1(listing, r.sha1), r.found);
  }
  // The lookup takes the whole result of a listing, so a failed one can be passed on directly and
  // simply yields no subject.
  const Result<std::vector<mods::InstalledMod>> failed =
      error::fail(error::variants::InstanceNotFound{.id = "x"});
  EXPECT_EQ(journal_subject_by_sha1(failed, "ab12"), std::nullopt);
}

}  // namespace
}  // namespace quarnel::instances::journal
