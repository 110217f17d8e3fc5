// The URL reader's normalisations and the form decoding of queries.
#include "network/url.hpp"

#include <gtest/gtest.h>

namespace quarnel::network {
namespace {

// The optional host and query tell an absent part from an empty one, which "quarnel:" and
// "quarnel:modpack" depend on. The case with \xFF bytes expects a host that is not valid UTF-8 to
// come back unchanged.
TEST(ReadUrl, Parts) {
  const struct {
    const char* url;
    const char* scheme;
    std::optional<std::string> host;
    const char* path;
    std::optional<std::string> query;
  } cases[] = {
      {"HTTPS://WWW.Example.COM./a/B?x=Y#f", "https", "www.example.com.", "/a/B", "x=Y"},
      {"https://h/a/../b/./c", "https", "h", "/b/c", std::nullopt},
      {"https://u:p@h:8443", "https", "h", "/", std::nullopt},
      {"Quarnel://IMPORT?url=x", "quarnel", "import", "/", "url=x"},
      {"quarnel:modpack?source=a#frag", "quarnel", std::nullopt, "modpack", "source=a"},
      {"quarnel:///modpack?x", "quarnel", std::nullopt, "/modpack", "x"},
      {"quarnel:", "quarnel", std::nullopt, "", std::nullopt},
      {"quarnel://im\xFF\xFF/x", "quarnel", "im\xFF\xFF", "/x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = read_url(c.url);
    // ASSERT ends the test here on a failure, so got-> below is not used without a value.
    ASSERT_TRUE(got) << c.url << ": " << got.error();
    EXPECT_EQ(got->scheme, c.scheme) << c.url;
    EXPECT_EQ(got->host, c.host) << c.url;
    EXPECT_EQ(got->path, c.path) << c.url;
    EXPECT_EQ(got->query, c.query) << c.url;
  }
  // "https:x" must fail although "quarnel:x" would pass, since special schemes do not take the
  // hand-cut path. Port 70000 is above the limit of 65535.
  for (const char* bad : {"", "modrinth.com/x", "1https://x", "https://", "https:x", "https://a b/",
                          "https://h:70000/"})
    EXPECT_FALSE(read_url(bad)) << bad;
}

TEST(FormDecode, PairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // "%2b" stays a plus, "%zz" and "%4" stay as written, the second "a" is kept in its place, and
  // the lone byte FF becomes U+FFFD.
  EXPECT_EQ(form_decode("a=1+2&&b=%41%2b%zz%4&c&=v&a=%E2%82%AC&d=%FF"),
            (Pairs{{"a", "1 2"}, {"b", "A+%zz%4"}, {"c", ""}, {"", "v"}, {"a", "\xE2\x82\xAC"},
                   {"d", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(form_decode(""), Pairs{});
  EXPECT_EQ(form_decode("k=a=b"), (Pairs{{"k", "a=b"}}));
}

}  // namespace
}  // namespace quarnel::network
