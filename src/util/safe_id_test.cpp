/*
 * Table-driven checks of the two name rules: each row pairs an input with its expected answer, and
 * a mismatch prints the input. The first table goes through both is_safe_folder_name and
 * SafeName::from, so the two must agree on every row.
 */
#include "util/safe_id.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(SafeId, OnlySingleComponentsThatStayInsideTheirFolder) {
  struct Row {
    std::string_view name;
    bool safe;
  };
  using namespace std::string_view_literals;
  // 255 bytes is the last length that passes. Both strings are named because the rows hold only
  // views into them.
  const std::string longest(255, 'n'), too_long(256, 'n');
  // The NUL row needs its sv suffix: without it the view would end at the NUL and test "a", which
  // is safe.
  const Row rows[] = {
      {"My Pack 1.20", true},
      {"a.b", true},
      {"..a", true},
      {"...", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/abs", false},
      {"../up", false},
      {"a\\b", false},
      {"c:x", false},
      {"a\0b"sv, false},
      {longest, true},
      {too_long, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(is_safe_folder_name(r.name), r.safe) << r.name;
    EXPECT_EQ(SafeName::from(r.name).has_value(), r.safe) << r.name;
  }
  EXPECT_EQ(SafeName::from("alpha")->str(), "alpha");
}

TEST(SafeId, SegmentReasonsInTheirOrder) {
  struct Row {
    // Owns its text, since some rows build theirs from a temporary string.
    std::string name;
    std::optional<std::string_view> reason;
  };
  // Inputs that break two rules pin the order: ".." also starts with a dot, yet the dots are
  // reported first.
  const Row rows[] = {
      {"My World", std::nullopt},
      {"\xC3\xA9t\xC3\xA9", std::nullopt},
      {"a.b", std::nullopt},
      {std::string(255, 'w'), std::nullopt},
      {"CON.txt", std::nullopt},
      {"com0", std::nullopt},
      {"CON1", std::nullopt},
      {"", "empty name"},
      {"a/b", "contains path separator or colon"},
      {"..\\x", "contains path separator or colon"},  // the separator is named before the dots
      {"c:", "contains path separator or colon"},
      {"a..b", "contains '..'"},
      {"..", "contains '..'"},
      {".hidden", "starts with '.'"},
      {".", "starts with '.'"},
      {std::string(256, 'w'), "longer than 255 bytes"},
      {"CON", "Windows reserved name"},
      {"nul", "Windows reserved name"},
      {"Lpt9", "Windows reserved name"},
      {"com1", "Windows reserved name"},
  };
  for (const Row& r : rows) EXPECT_EQ(validate_segment(r.name), r.reason) << r.name;
}

}  // namespace
}  // namespace quarnel::util
