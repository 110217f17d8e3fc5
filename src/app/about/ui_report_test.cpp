/*
 * Checks the text of UI reports as it reaches the log: flattening, stack cleaning, the two kinds
 * of cut and the budget. Most tests call the formatting functions directly and compare whole
 * lines; the budget test captures what is really written.
 */
#include "app/about/ui_report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "diag/log_capture.hpp"

namespace quarnel::app {
namespace {

TEST(UiReport, FlattensEveryFieldToOneLine) {
  struct Row {
    const char* in;
    const char* want;
  };
  // In the third row C2 85 and C2 9F are valid two-byte sequences for U+0085 and U+009F. They
  // vanish whole, and the space after the second still separates y from z.
  const Row rows[] = {
      {"  a\tb\r\n\nc  ", "a b c"},
      {"a\x01\x1b[2Jb", "a[2Jb"},         // control characters vanish without a gap
      {"x\xc2\x85y \xc2\x9f z", "xy z"},  // C1 controls too
      {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(flatten_line(row.in), row.want) << row.in;
}

TEST(UiReport, LinesOfAReport) {
  // The blank stack lines disappear, and the indentation before `at` survives.
  const auto lines = ui_report_lines(UiErrorLevel::Warn, "sig\n", "tag", "line one\nline two",
                                     std::string("Error: x\r\n  at f (a.js:1)\n\n   \n"));
  EXPECT_EQ(lines, (std::vector<std::string>{"[ui/WARN] sig tag \u2014 line one line two",
                                             "Error: x", "  at f (a.js:1)", "[ui/INFO] \u2014"}));
}

TEST(UiReport, StackLinesCannotForgeLogLines) {
  const auto lines = ui_report_lines(UiErrorLevel::Error, "s", "t", "m",
                                     std::string("  at a\r[ui/INFO] \x1b[1m\tb\x7f"));
  // Header, one stack line and footer: a carriage return without a line feed does not start a new
  // line, so the fake [ui/INFO] stays inside the stack line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "  at a[ui/INFO] [1m b");
}

TEST(UiReport, LongSignatureTagOrMessageIsCutAtTwoThousandCharacters) {
  std::string cyrillic;
  for (int i = 0; i < 2001; ++i) cyrillic += "\xd0\xaf";
  // The letter takes two bytes, so 2000 characters are 4000 bytes; a limit counted in bytes would
  // cut at half the length.
  const std::string cut = cyrillic.substr(0, 4000) + "\u2026[truncated]";
  const std::string exact(2000, 'a');
  struct Row {
    const char* member;
    std::size_t at;
  };
  const Row rows[] = {{"signature", 0}, {"tag", 1}, {"message", 2}};
  // "s", "t" and "m", with the one at `at` replaced by `text`.
  auto members = [](std::size_t at, std::string text) {
    std::array<std::string, 3> all{"s", "t", "m"};
    all[at] = std::move(text);
    return all;
  };
  for (const auto& row : rows) {
    // One character over the limit is cut and marked, while exactly 2000 pass unchanged.
    for (const auto& [sent, shown] : {std::pair{cyrillic, cut}, std::pair{exact, exact}}) {
      const auto in = members(row.at, sent);
      const auto out = members(row.at, shown);
      EXPECT_EQ(ui_report_lines(UiErrorLevel::Error, in[0], in[1], in[2], std::nullopt)[0],
                "[ui/ERROR] " + out[0] + " " + out[1] + " \u2014 " + out[2])
          << row.member;
    }
  }
}

TEST(UiReport, StackOverEightKibibytesIsCutAtALineBoundary) {
  // 8,192 bytes: 128 lines of 63 characters and a line feed.
  std::string stack;
  for (int i = 0; i < 128; ++i) stack += std::string(63, 'a' + i % 26) + "\n";
  ASSERT_EQ(stack.size(), 8192u);
  auto whole = ui_report_lines(UiErrorLevel::Error, "s", "t", "m", stack);
  // Header, 128 stack lines and footer. The last stack line has index 128 because the header takes
  // index 0.
  EXPECT_EQ(whole.size(), 130u);
  EXPECT_EQ(whole[128], std::string(63, 'a' + 127 % 26));

  // The extra byte makes 8193. The 128 full lines still use exactly 8192, so `z` is dropped and
  // the marker takes its place, giving 131 lines.
  auto cut = ui_report_lines(UiErrorLevel::Error, "s", "t", "m", stack + "z");
  ASSERT_EQ(cut.size(), 131u);
  EXPECT_EQ(cut[129], "\u2026[truncated]");
  EXPECT_EQ(cut[130], "[ui/INFO] \u2014");
}

TEST(UiReport, BudgetAnnouncesOnceThenDropsEverything) {
  UiReportBudget budget(2);
  diag::LogCapture log;
  // Four reports against a limit of two: two are logged with two lines each, the third gives the
  // notice and the fourth writes nothing, which makes five lines.
  for (int i = 0; i < 4; ++i)
    log_ui_report(budget, UiErrorLevel::Error, "s", "t", "m", std::nullopt);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[ui/ERROR] s t \u2014 m", "[ui/INFO] \u2014", "[ui/ERROR] s t \u2014 m",
                "[ui/INFO] \u2014",
                "[ui/ERROR] suppressed \u2014 2 UI reports this process, no further UI errors "
                "will be logged"}));
  EXPECT_EQ(ui_report_budget().limit(), 500u);
}

}  // namespace
}  // namespace quarnel::app
