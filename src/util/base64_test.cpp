#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  const std::string all = std::string("\0\xff\x10 Quarnel", 12);
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const auto back = base64_decode(base64_encode(all.substr(0, n)));
    ASSERT_TRUE(back.bytes) << n;
    EXPECT_EQ(*back.bytes, all.substr(0, n));
  }
  EXPECT_EQ(base64_encode("Man"), "TWFu");
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
}

TEST(Base64, RefusesTextThatIsNotCanonical) {
  for (const char* bad : {"TWE", "TW=u", "TWF=", "TW==TWFu", "TW!u", "TWE=====", "TR=="}) {
    EXPECT_FALSE(base64_decode(bad).bytes) << bad;
    EXPECT_FALSE(base64_decode(bad).error.empty()) << bad;
  }
}

}  // namespace
}  // namespace quarnel::util
