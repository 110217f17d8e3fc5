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
  };
  for (const Row& r : rows) {
    EXPECT_EQ(is_safe_folder_name(r.name), r.safe) << r.name;
    EXPECT_EQ(SafeName::from(r.name).has_value(), r.safe) << r.name;
  }
  EXPECT_EQ(SafeName::from("alpha")->str(), "alpha");
}

}  // namespace
}  // namespace quarnel::util
