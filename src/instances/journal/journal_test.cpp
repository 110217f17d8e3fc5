#include "instances/journal/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::instances::journal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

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

std::string details_of(const Error& e) {
  const auto* io = e.get<error::variants::Io>();
  return io ? io->details : "not an io error: " + e.debug();
}

TEST(JournalLine, EveryEventShapeRendersToItsExactBytesAndReadsBack) {
  struct Row {
    JournalEntry entry;
    std::string line;
  };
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
    const std::string line = render_line(launch(r.value, LaunchOutcome::Ok, 0, 1, std::nullopt));
    EXPECT_EQ(
        line,
        std::string(R"({"at_unix_ms":)") + r.text +
            R"(,"event":{"kind":"launch","outcome":"ok","exit_code":0,"duration_seconds":1.0,"log_path":null}})");
    auto back = parse_line(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at_unix_ms, r.value);
  }
}

TEST(JournalLine, ReadingIsLenientWhereTheFormAllowsAndTheRewriteIsCanonical) {
  const std::string content_tail =
      R"("kind":"content","action":"mod_removed","subject":"Iris","from_version":null,"to_version":null,"affected":null}})";
  struct Row {
    const char* why;
    std::string line;
    std::string rewritten;
  };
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
    EXPECT_EQ(render_line(*entry), r.rewritten);
  }
}

TEST(JournalLine, UnreadableLinesSayWhy) {
  struct Row {
    std::string line;
    std::string reason;
  };
  auto launch_with = [](const std::string& members) {
    return R"({"at_unix_ms":1,"event":{"kind":"launch","outcome":"ok",)" + members + "}}";
  };
  auto content_with = [](const std::string& members) {
    return R"({"at_unix_ms":1,"event":{"kind":"content",)" + members + "}}";
  };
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
    EXPECT_THAT(details_of(entry.error()), HasSubstr(r.reason));
  }
}

TEST(JournalTypes, BindingsDeclareNullableMembersAndAnOptionalReportId) {
  ipc::TypeCatalog catalog;
  ipc::describe<std::vector<JournalEntry>>(catalog);
  for (const char* path :
       {"quarnel_lib::journal::JournalEntry", "quarnel_lib::journal::JournalEvent",
        "quarnel_lib::journal::ContentAction", "quarnel_lib::journal::LaunchOutcome"}) {
    EXPECT_NE(catalog.find(path), nullptr) << path;
  }
  const ipc::NamedTypeDesc* event = catalog.find("quarnel_lib::journal::JournalEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->rules.tag, "kind");
  std::vector<std::string> nullable, optional;
  for (const auto& variant : event->body.variants) {
    for (const auto& f : variant.fields) {
      if (f.type->kind == ipc::TypeDesc::Kind::Nullable) nullable.push_back(f.name);
      if (f.rules.skip_if_none) optional.push_back(f.name);
    }
  }
  EXPECT_EQ(nullable, (std::vector<std::string>{"from_version", "to_version", "affected",
                                                "report_id", "exit_code", "log_path"}));
  EXPECT_EQ(optional, (std::vector<std::string>{"report_id"}));

  const ipc::NamedTypeDesc* actions = catalog.find("quarnel_lib::journal::ContentAction");
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->body.variants.size(), 13u);
}

class JournalReadTest : public ::testing::Test {
 protected:
  std::filesystem::path instance() const { return dir.path() / "instances" / "alpha"; }
  void write_journal(std::string_view text) const {
    testing::write_file(journal_path(instance()), text);
  }
  std::vector<double> times(std::uint32_t limit) const {
    auto entries = journal_read(instance(), limit);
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
  std::filesystem::create_directories(instance() / ".quarnel");
  EXPECT_TRUE(times(5).empty());
}

TEST_F(JournalReadTest, NewestFirstSkippingWhatIsNotAnEntry) {
  write_journal(
      row(1) + "\r\n" + "\n" + " \t \r\n" + "not json\n" + row(2) + "\n" +
      R"({"at_unix_ms":9,"event":{"kind":"launch","outcome":"ok","duration_seconds":1,"exit_code":0.5}})" +
      "\n" + row(3) + "\n" + R"({"at_unix_ms":4,"event":{"ki)");  // an append still being written
  EXPECT_EQ(times(10), (std::vector<double>{3, 2, 1}));
}

TEST_F(JournalReadTest, TheLastLineNeedsNoLineFeed) {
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
  const Row rows[] = {
      {0, 1, 450, 450},    {1, 1, 450, 450},     {3, 3, 450, 448},
      {400, 400, 450, 51}, {1000, 400, 450, 51},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    const auto got = times(r.limit);
    ASSERT_EQ(got.size(), r.count);
    EXPECT_EQ(got.front(), r.newest);
    EXPECT_EQ(got.back(), r.oldest);
  }
}

TEST_F(JournalReadTest, TextThatIsNotUtf8FailsTheWholeRead) {
  struct Row {
    const char* why;
    std::string bytes;
    bool readable;
  };
  const Row rows[] = {
      {"two, three and four byte forms", "é ✓ \xF0\x9F\x98\x80", true},
      {"stray continuation byte", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short at the end", "\xE2\x82", false},
      {"invalid lead byte", "\xFF", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    write_journal(row(1) + "\n" + "garbage " + r.bytes);
    auto entries = journal_read(instance(), 10);
    if (r.readable) {
      ASSERT_TRUE(entries);
      EXPECT_EQ(entries->size(), 1u);
    } else {
      ASSERT_FALSE(entries);
      const auto* io = entries.error().get<error::variants::Io>();
      ASSERT_NE(io, nullptr);
      EXPECT_EQ(io->path, journal_path(instance()).string());
      EXPECT_EQ(io->details, "stream did not contain valid UTF-8");
    }
  }
}

TEST_F(JournalReadTest, AJournalThatCannotBeReadIsAnIoErrorForItsPath) {
  std::filesystem::create_directories(
      journal_path(instance()));  // a folder where the file should be
  auto entries = journal_read(instance(), 10);
  ASSERT_FALSE(entries);
  const auto* io = entries.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, journal_path(instance()).string());
  EXPECT_EQ(io->details, std::error_code(EISDIR, std::generic_category()).message());
}

}  // namespace
}  // namespace quarnel::instances::journal
