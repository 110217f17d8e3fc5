#include "util/json.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(Json, SortedCopyOrdersMembersByteWiseAtEveryDepth) {
  OrderedJson in = OrderedJson::parse(
      R"({"url":"u","Z":1,"failure":{"status":503,"kind":"x"},"list":[{"b":1,"a":2}]})");
  EXPECT_EQ(dump_compact(in),
            R"({"url":"u","Z":1,"failure":{"status":503,"kind":"x"},"list":[{"b":1,"a":2}]})");
  EXPECT_EQ(dump_compact(to_sorted(in)),
            R"({"Z":1,"failure":{"kind":"x","status":503},"list":[{"a":2,"b":1}],"url":"u"})");
}

TEST(Json, OutsideDocumentsNestedTooDeepAreRefusedBeforeTheyCanBeCopied) {
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_NO_THROW(parse_json(nested(128)));
  EXPECT_THROW(parse_json(nested(129)), std::invalid_argument);
  // Brackets inside strings, escaped quotes included, are text and do not count.
  const std::string in_text = "[\"\\\"" + std::string(500, '[') + "\"]";
  EXPECT_EQ(parse_json(in_text).at(0).get<std::string>().size(), 501u);
  // A deep document used to crash the first copy of it; now it never gets that far.
  EXPECT_THROW(parse_json(nested(100000)), std::invalid_argument);
  EXPECT_THROW(parse_json("{\"a\":"), Json::parse_error);
}

TEST(Json, KeepsNumberKindsAndWholeDoubles) {
  OrderedJson in = OrderedJson::parse(R"({"f":1048576.0,"i":-3,"u":7,"n":null,"t":true})");
  EXPECT_EQ(dump_compact(to_sorted(in)), R"({"f":1048576.0,"i":-3,"n":null,"t":true,"u":7})");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  OrderedJson j = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(dump_compact(j),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

}  // namespace
}  // namespace quarnel::util
