#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceAndKeepsEverythingElse) {
  struct Row {
    std::string_view text;
    std::string_view trimmed;
  };
  const Row rows[] = {
      {" \t\n Pack \r\n", "Pack"},
      {"\xC2\xA0Pack\xE3\x80\x80", "Pack"},      // U+00A0 and U+3000
      {"\xE2\x80\x83 a b \xE2\x80\xAF", "a b"},  // U+2003 and U+202F
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},               // U+200B is not white space
      {"a\xA0", "a\xA0"},  // a stray byte is kept
      {"\xD0\xAF ", "\xD0\xAF"},
      {"   ", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(trim_white_space(row.text), row.trimmed) << row.text;
}

}  // namespace
}  // namespace quarnel::util
