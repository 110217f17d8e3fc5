/*
 * Checks which kind a tag and debug flag give, through the JSON form, and that the running build
 * reports a version, system and architecture.
 */
#include "app/about_commands.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace quarnel::app {
namespace {

TEST(BuildKind, ReleaseTagsUnrecognisedTagsAndUntaggedBuilds) {
  struct Case {
    std::string_view tag;
    bool debug;
    std::string_view wire;
  };
  // The second row shows that a debug build keeps its release tag; the last two differ only in the
  // flag, which decides once the tag is empty.
  const Case cases[] = {
      {"v1.2.3", false, R"({"kind":"tagged","tag":"v1.2.3"})"},
      {"0.28.10", true, R"({"kind":"tagged","tag":"0.28.10"})"},
      {"v1.2", false, R"({"kind":"unrecognised","raw":"v1.2"})"},
      {"v1.2.3-rc1", false, R"({"kind":"unrecognised","raw":"v1.2.3-rc1"})"},
      {"v1..3", false, R"({"kind":"unrecognised","raw":"v1..3"})"},
      {"1.2.3.4", false, R"({"kind":"unrecognised","raw":"1.2.3.4"})"},
      {"", false, R"({"kind":"local"})"},
      {"", true, R"({"kind":"development"})"},
  };
  for (const auto& c : cases) {
    // Comparing parsed values keeps key order and spacing out of the result.
    EXPECT_EQ(nlohmann::json(build_kind_of(c.tag, c.debug)), nlohmann::json::parse(c.wire))
        << c.tag;
  }
}

TEST(BuildInfo, NamesTheVersionAndThisSystem) {
  const BuildInfo info = app_build_info();
  EXPECT_EQ(info.version, app_version());
  EXPECT_FALSE(info.version.empty());
  EXPECT_EQ(info.os, "linux");
  EXPECT_FALSE(info.arch.empty());
}

}  // namespace
}  // namespace quarnel::app
