#include "util/json.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(Json, SortedCopyOrdersMembersByteWiseAtEveryDepth) {
  OrderedJson in = OrderedJson::parse(R"({"url":"u","Z":1,"failure":{"status":503,"kind":"x"},"list":[{"b":1,"a":2}]})");
  EXPECT_EQ(dump_compact(in), R"({"url":"u","Z":1,"failure":{"status":503,"kind":"x"},"list":[{"b":1,"a":2}]})");
  EXPECT_EQ(dump_compact(to_sorted(in)),
            R"({"Z":1,"failure":{"kind":"x","status":503},"list":[{"a":2,"b":1}],"url":"u"})");
}

TEST(Json, KeepsNumberKindsAndWholeDoubles) {
  OrderedJson in = OrderedJson::parse(R"({"f":1048576.0,"i":-3,"u":7,"n":null,"t":true})");
  EXPECT_EQ(dump_compact(to_sorted(in)), R"({"f":1048576.0,"i":-3,"n":null,"t":true,"u":7})");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  OrderedJson j = std::string("a\xff" "b");
  EXPECT_EQ(dump_compact(j), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace quarnel::util
