/*
 * Checks the record writer at both ends: the exact text it gives for numbers, strings and trees,
 * and what is left in a real folder after writes that succeed, fail, race or are dropped. The file
 * tests each work in a temporary folder and compare both the target's content and the list of
 * names, so a forgotten sibling fails them as surely as wrong bytes do. Functions that return an
 * error code are tested with ASSERT_FALSE or EXPECT_FALSE for success, because a code is true when
 * it holds an error.
 */
#include "util/record_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quarnel::util {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order. It also puts a target before its
// siblings, whose names are longer and start with the target's.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RecordWriter, NumbersTakeTheirShortestExactForm) {
  struct Row {
    double value;
    const char* want;
  };
  // Several rows sit on either side of a change of form: 1e15 is the last power of ten written out
  // and 1e16 the first with an exponent, and likewise 1e-5 and 1e-6. Negative zero has to keep its
  // sign.
  const Row rows[] = {
      {5.0, "5.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {-4096.0, "-4096.0"},
      {1700000000123.0, "1700000000123.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {-1.5e-7, "-1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Row& r : rows) EXPECT_EQ(record_number(r.value), r.want);
}

TEST(RecordWriter, TextIsIndentedByTwoWithoutFinalNewline) {
  OrderedJson inner = OrderedJson::object();
  inner["list"] = OrderedJson::array({1, OrderedJson::array(), OrderedJson::object()});
  inner["none"] = nullptr;
  OrderedJson value = OrderedJson::object();
  value["z"] = true;  // members stay in the order they were added
  value["a"] = inner;
  // Mixes bytes that need an escape (quotation mark, backslash, newline, tab, 0x01) with ones that
  // must pass unchanged: the slash, 0x7F and a two-byte character.
  value["s"] = "q\"\\/\n\t\x01\x7f\xC3\xA9";
  auto text = record_text(value);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"z\": true,\n"
            "  \"a\": {\n"
            "    \"list\": [\n"
            "      1,\n"
            "      [],\n"
            "      {}\n"
            "    ],\n"
            "    \"none\": null\n"
            "  },\n"
            "  \"s\": \"q\\\"\\\\/\\n\\t\\u0001\x7f\xC3\xA9\"\n"
            "}");
  // An empty container at the top level stays on one line as well.
  EXPECT_EQ(*record_text(OrderedJson::array()), "[]");
}

// A text answer is sized before it is written, and written as the tree's own dump writes it.
TEST(RecordWriter, AJsonStringIsSizedExactlyAndMatchesTheCompactDump) {
  // Holds each ASCII byte once, NUL included. Its JSON form takes 272 bytes: 2 quotation marks, 5
  // short escapes of 2, 27 control characters of 6, 2 escaped marks of 2 and 94 plain bytes.
  std::string every;
  for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
  for (const std::string& s : {std::string(), every, std::string("\xC3\xA9\xF0\x9F\x98\x80\"")}) {
    std::string out;
    ASSERT_EQ(append_json_string(out, s), std::string_view::npos);
    EXPECT_EQ(out.size(), json_string_size(s));
    EXPECT_EQ(out, dump_compact(Json(s)));
  }
}

// Writing a string that is not UTF-8 would have to change it; the write is refused instead.
TEST(RecordWriter, RefusesStringsThatAreNotUtf8) {
  // In turn: a byte that can't start a sequence, a sequence cut short, an overlong form, a
  // surrogate and a value past U+10FFFF.
  const char* bad[] = {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    OrderedJson value = OrderedJson::object();
    value["path"] = std::string("/x/") + s;
    EXPECT_FALSE(record_text(value));
    // Keys take their own path through the writer, so they are tried apart from values.
    OrderedJson as_key = OrderedJson::object();
    as_key[s] = 1;
    EXPECT_FALSE(record_text(as_key));
  }
  EXPECT_TRUE(record_text(OrderedJson("\xF0\x9F\x98\x80")));  // four-byte forms are fine
}

TEST(RecordWriter, ReplacesTheFileWholeAndLeavesNothingBeside) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";
  ASSERT_FALSE(replace_file(file, "first"));
  ASSERT_FALSE(replace_file(file, "second, longer"));
  // Shorter than what it replaces: writing over the old file in place would leave a tail of the
  // longer text.
  ASSERT_FALSE(replace_file(file, "3"));
  EXPECT_EQ(testing::read_file(file), "3");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"app.json"});
}

TEST(RecordWriter, AFailedWriteKeepsTheOldFileAndRemovesItsTemporary) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.json";
  testing::write_file(file, "old");
  const fs::path folder_target = dir.path() / "taken";
  // With a folder as the target the sibling is written in full and only the rename fails, which
  // tests the clean-up after that step.
  fs::create_directory(folder_target);

  // The rename cannot put a file over a folder.
  EXPECT_TRUE(replace_file(folder_target, "new"));
  EXPECT_TRUE(fs::is_directory(folder_target));
  // Nowhere to put the temporary file.
  EXPECT_EQ(replace_file(dir.path() / "missing" / "x.json", "new"),
            std::make_error_code(std::errc::no_such_file_or_directory));

  // The disk refuses the bytes partway (a file-size limit holds for root too).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the process may raise the soft one
  // again. With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
  // process.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit lets 8 of the 4096 bytes through, so the write loop meets a short write first and
  // the error on its next turn.
  const std::error_code too_big = replace_file(file, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(too_big, std::make_error_code(std::errc::file_too_large));

  EXPECT_EQ(testing::read_file(file), "old");
  // The sibling of each failed write is gone; the folder used as a target is still there.
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"app.json", "taken"}));
}

// Two writers of one file at once: each write lands whole, and a reader only ever sees one
// writer's complete content.
TEST(RecordWriter, ConcurrentWritersNeverMixTheirBytes) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "instance.json";
  // Different letters and lengths, so a mixture or a cut-off text equals neither.
  const std::string a(64 * 1024, 'a');
  const std::string b(48 * 1024, 'b');
  // Gives the reader a complete file from its first read on.
  ASSERT_FALSE(replace_file(file, a));

  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 200; ++i) {
      // Counted rather than asserted on the spot; the total is checked once the threads are done.
      if (replace_file(file, content)) ++failures;
    }
  };
  // Needs no lock: only the reader thread touches it until the join.
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (writing) {
      const std::string seen = testing::read_file(file);
      if (seen != a && seen != b) torn.push_back(seen.substr(0, 16));
    }
  });
  // std::thread copies its arguments unless they are wrapped; cref hands over the strings
  // themselves, which outlive the threads.
  std::thread wa(writer, std::cref(a));
  std::thread wb(writer, std::cref(b));
  wa.join();
  wb.join();
  // Cleared only after both writers have finished, so the reader keeps looking during all 400
  // replacements.
  writing = false;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn reads";
  const std::string last = testing::read_file(file);
  // Which writer renames last is open, so either content will do.
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"instance.json"});
}

// Staged, the bytes wait under a temporary name the sweep knows, the file untouched; committed,
// they replace it; dropped, they leave nothing behind.
TEST(RecordWriter, AStagedReplaceShowsOnlyWhenCommitted) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "installed-mods.json";
  ASSERT_FALSE(replace_file(file, "old"));
  {
    StagedReplace staged(file, "new");
    ASSERT_FALSE(staged.error()) << staged.error().message();
    EXPECT_EQ(testing::read_file(file), "old");
    const auto names = folder_names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // names[1] is the sibling, as it sorts after the target.
    EXPECT_TRUE(is_record_temp_name(names[1], "installed-mods.json")) << names[1];
    // The sibling now belongs to `moved`; the end of `staged` must not remove it.
    StagedReplace moved = std::move(staged);
    EXPECT_FALSE(moved.commit());
    // The first commit gave up the temporary name, so this one reports invalid_argument and leaves
    // the file alone.
    EXPECT_TRUE(moved.commit()) << "a second commit has nothing to rename";
  }
  EXPECT_EQ(testing::read_file(file), "new");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"installed-mods.json"});
  {
    // Ends its life uncommitted at the closing brace, where the destructor removes the sibling.
    StagedReplace dropped(file, "never shown");
  }
  EXPECT_EQ(testing::read_file(file), "new");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"installed-mods.json"});
  // A folder that is not there: the staging fails, and so does its commit, with the same error.
  StagedReplace failed(dir.path() / "gone" / "x.json", "x");
  EXPECT_EQ(failed.error(), std::errc::no_such_file_or_directory);
  // The object keeps its staging error, and commit returns it before trying a rename.
  EXPECT_EQ(failed.commit(), failed.error());
}

TEST(RecordWriter, RecognisesItsOwnTemporaryNames) {
  struct Row {
    const char* name;
    bool want;
  };
  // The false rows each break one part of the pattern: no infix, no second number, an empty number
  // on either side, a letter among the digits, or another target.
  const Row rows[] = {
      {"app.json.quarnel-tmp.4242.0", true},
      {"app.json.quarnel-tmp.1.17", true},
      {"app.json", false},
      {"app.json.quarnel-tmp.4242", false},
      {"app.json.quarnel-tmp.4242.", false},
      {"app.json.quarnel-tmp..3", false},
      {"app.json.quarnel-tmp.42x.3", false},
      {"other.json.quarnel-tmp.1.2", false},
      {"app.tmp", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_record_temp_name(r.name, "app.json"), r.want) << r.name;
  // Any target: only the target's own name may differ.
  for (const Row& r : rows)
    EXPECT_EQ(is_record_temp_name(r.name), r.want || std::string_view(r.name) == "other.json.quarnel-tmp.1.2")
        << r.name;
  // With nothing before the infix there is no target name, so the general form refuses it.
  EXPECT_FALSE(is_record_temp_name(".quarnel-tmp.1.2"));
}

}  // namespace
}  // namespace quarnel::util
