/*
 * Checks how manifest rows decode: absent and null members both come out empty, unknown keys are
 * ignored, and a repeated key fails the whole read.
 */
#include "mods/compat/pack_completion.hpp"

#include <gtest/gtest.h>

#include "ipc/record.hpp"

namespace quarnel::mods {
namespace {

TEST(PackCompletion, RowsOfTheMissingModsFile) {
  using Rows = std::vector<RawEntry>;
  auto read = [](std::string_view text) { return ipc::read_record<Rows>(text, "checker"); };
  EXPECT_EQ(read("[]"), Rows{});
  EXPECT_EQ(read(R"([{"url":"https://x.invalid/a.jar"}])"),
            (Rows{{"https://x.invalid/a.jar", std::nullopt, std::nullopt, std::nullopt}}));
  // Keys are camel case, so "display_name" is an unknown member and leaves "FTB" in place.
  EXPECT_EQ(read(R"([{"url":null,"pattern":"ftb-*.jar","displayName":"FTB","destination":"mods",)"
                 R"("sha1":"ignored","display_name":"not ours"}])"),
            (Rows{{std::nullopt, "ftb-*.jar", "FTB", "mods"}}));
  const auto twice = read(R"([{"pattern":"a","pattern":"b"}])");
  ASSERT_FALSE(twice);
  // Column 26 is the colon right after the second key.
  EXPECT_EQ(twice.error().message(),
            "IO error at checker: parse: duplicate field `pattern` at line 1 column 26");
}

}  // namespace
}  // namespace quarnel::mods
