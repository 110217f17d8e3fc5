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

TEST(Utf8, LowerCasesEveryScriptAndKeepsIllFormedBytes) {
  struct Row {
    std::string_view text;
    std::string_view lower;
  };
  const Row rows[] = {
      {"File/Pack.ZIP", "file/pack.zip"},
      {"\xD0\x9F\xD0\x90\xD0\x9A", "\xD0\xBF\xD0\xB0\xD0\xBA"},  // Cyrillic
      {"\xC3\x84\xC3\x96", "\xC3\xA4\xC3\xB6"},                  // German umlauts
      {"\xC4\xB0", "i\xCC\x87"},                            // dotted capital I: two code points
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, above U+FFFF
      {"A\xFF" "B", "a\xFF" "b"},
  };
  for (const Row& row : rows) EXPECT_EQ(unicode_lower(row.text), row.lower) << row.text;
}

}  // namespace
}  // namespace quarnel::util
