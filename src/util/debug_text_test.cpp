/*
 * Compares the debug and display forms of sample values with exact strings, covering escapes,
 * nested containers, records and special doubles. The debug helper lets overload resolution choose
 * the writer from the argument's type.
 */
#include "util/debug_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quarnel::util {
namespace {

template <class T>
std::string debug(const T& v) {
  std::string out;
  debug_write(out, v);
  return out;
}

TEST(DebugText, QuotesAndEscapesTexts) {
  EXPECT_EQ(debug(std::string("a\"b\\c\n\t")), R"("a\"b\\c\n\t")");
  EXPECT_EQ(debug(std::string("\x01")), R"("\u{1}")");
  EXPECT_EQ(debug(std::string("мир")), "\"мир\"");  // UTF-8 passes through
}

TEST(DebugText, OptionalsListsAndRecords) {
  EXPECT_EQ(debug(std::optional<std::string>()), "None");
  EXPECT_EQ(debug(std::optional<std::string>("x")), R"(Some("x"))");
  EXPECT_EQ(debug(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
  EXPECT_EQ(debug(std::vector<std::pair<std::string, std::string>>{{"k", "v"}}), R"([("k", "v")])");
  // The block below ends the record's life before the check, because a closing brace is written by
  // the destructor. Without fields there is none.
  std::string out;
  { DebugRecord(out, "Unit"); }
  EXPECT_EQ(out, "Unit");
  out.clear();
  // The temporary dies at the end of this statement, so " }" is in place for the check. The
  // explicit std::uint32_t matters: a plain int would fit several overloads equally well.
  DebugRecord(out, "Rec").field("a", std::uint32_t{1}).field("b", true);
  EXPECT_EQ(out, "Rec { a: 1, b: true }");
}

TEST(DebugText, NumbersInDebugAndDisplayForms) {
  struct Row {
    double value;
    const char* debug;
    const char* display;
  };
  const Row rows[] = {
      {1048576.0, "1048576.0", "1048576"},
      {0.5, "0.5", "0.5"},
      {9007199254740992.0, "9007199254740992.0", "9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  // NaN can be checked here because texts are compared, not the numbers.
  for (const Row& r : rows) {
    EXPECT_EQ(debug(r.value), r.debug);
    EXPECT_EQ(display_number(r.value), r.display);
  }
}

}  // namespace
}  // namespace quarnel::util
