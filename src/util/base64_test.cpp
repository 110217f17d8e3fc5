/*
 * Checks that encoding and decoding undo each other for input of every length modulo three, and
 * that the decoder refuses other spellings.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace quarnel::util {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  // The explicit length keeps the leading zero byte, where a plain C string would end.
  const std::string all = std::string("\0\xff\x10 Quarnel", 12);
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const auto back = base64_decode(base64_encode(all.substr(0, n)));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, all.substr(0, n));
  }
  EXPECT_EQ(base64_encode("Man"), "TWFu");
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  // These bytes give the indexes 62, 63 and 60, so both URL-safe characters appear.
  EXPECT_EQ(base64url_encode(std::string("\xfb\xff", 2)), "-_8");
}

TEST(Base64, RefusesTextThatIsNotCanonical) {
  for (const char* bad : {"TWE", "TW=u", "TWF=", "TW==TWFu", "TW!u", "TWE=====", "TR=="}) {
    const auto decoded = base64_decode(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_FALSE(decoded.error().empty()) << bad;
  }
}

}  // namespace
}  // namespace quarnel::util
