/*
 * Pins down how build inputs become the identity shown to the user, using the JSON that the codec
 * writes and not the C++ members. One table drives identify_build through tags, commits and
 * repositories, a second test fixes the tag grammar, and the last one looks at the build that runs
 * the tests and at the order of its keys.
 */
#include "app/about/about_commands.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace quarnel::app {
namespace {

using nlohmann::json;

// Tag, commit and repository are judged independently: a row with a bad commit can still report a
// fork, and a missing tag does not hide a good commit.
TEST(IdentifyBuild, KindCommitAndForkFromTheInputs) {
  struct Case {
    std::optional<std::string> tag;
    bool debug;
    std::optional<std::string> commit;
    std::optional<std::string> repository;
    // These hold JSON text, so a missing value is the word null and a string keeps its own quotes.
    std::string build, commit_wire, fork_wire;
  };
  const std::string sixty(60, 'x');
  // The newline row shows that the tag is judged before it is cleaned: its `raw` reads v1.2.3, yet
  // the kind stays unrecognised. A commit needs 7 to 40 hexadecimal digits, so 6 and 41 give null,
  // as does the `g` in abcdefg12; ABCDEF0123 is cut to ABCDEF0 with its case kept. The repository
  // comparison is case-sensitive, so quarnel-mc/rorodozu counts as a fork while
  // quarnel-mc/Rorodozu does not.
  const Case cases[] = {
      // A debug build is a development build whatever its tag.
      {"v0.28.0", true, std::nullopt, std::nullopt, R"({"kind":"development"})", "null", "null"},
      {std::nullopt, false, std::nullopt, std::nullopt, R"({"kind":"local"})", "null", "null"},
      {"", false, std::nullopt, std::nullopt, R"({"kind":"local"})", "null", "null"},
      {"v1.2.3-rc.10", false, std::nullopt, std::nullopt,
       R"({"kind":"tagged","tag":"v1.2.3-rc.10"})", "null", "null"},
      {"v007.0.123456789012345678901", false, std::nullopt, std::nullopt,
       R"({"kind":"tagged","tag":"v007.0.123456789012345678901"})", "null", "null"},
      {"release 1.2", false, std::nullopt, std::nullopt,
       R"({"kind":"unrecognised","raw":"release1.2"})", "null", "null"},
      {"v1.2.3\n\u00e9\t", false, std::nullopt, std::nullopt,
       R"({"kind":"unrecognised","raw":"v1.2.3"})", "null", "null"},
      {sixty, false, std::nullopt, std::nullopt,
       R"({"kind":"unrecognised","raw":")" + std::string(40, 'x') + R"("})", "null", "null"},
      {"0.28.0", false, std::nullopt, std::nullopt, R"({"kind":"unrecognised","raw":"0.28.0"})",
       "null", "null"},
      {"V0.28.0", false, std::nullopt, std::nullopt, R"({"kind":"unrecognised","raw":"V0.28.0"})",
       "null", "null"},
      {std::nullopt, false, "ABCDEF0123", "quarnel-mc/Rorodozu", R"({"kind":"local"})",
       R"("ABCDEF0")", "null"},
      {std::nullopt, false, "abcdef", "quarnel-mc/rorodozu", R"({"kind":"local"})", "null",
       R"("quarnel-mc/rorodozu")"},
      {std::nullopt, false, std::string(41, 'a'), "", R"({"kind":"local"})", "null", "null"},
      {std::nullopt, false, "abcdefg12", "someone/fork", R"({"kind":"local"})", "null",
       R"("someone/fork")"},
      {std::nullopt, false, std::string(40, 'F'), std::nullopt, R"({"kind":"local"})",
       R"("FFFFFFF")", "null"},
  };
  for (const auto& c : cases) {
    const BuildInfo info = identify_build(BuildInputs{.version = "0.28.0",
                                                      .os = "linux",
                                                      .arch = "x86_64",
                                                      .tag = c.tag,
                                                      .commit = c.commit,
                                                      .repository = c.repository,
                                                      .debug = c.debug});
    const std::string label = c.tag.value_or("<none>") + " / " + c.commit.value_or("<none>");
    util::OrderedJson ordered;
    ipc::Codec<BuildInfo>::write(ordered, info);
    // Reparsing into the plain json type makes the comparisons below independent of key order,
    // which the last test covers.
    const json wire = json::parse(ordered.dump());
    EXPECT_EQ(wire["build"], json::parse(c.build)) << label;
    EXPECT_EQ(wire["commit"], json::parse(c.commit_wire)) << label;
    EXPECT_EQ(wire["fork"], json::parse(c.fork_wire)) << label;
  }
}

TEST(IdentifyBuild, VersionTagGrammar) {
  for (std::string_view good : {"v0.28.0", "v0.29.0-rc.2", "v00.01.02"}) {
    EXPECT_TRUE(is_version_tag(good)) << good;
  }
  // Near misses: too few or too many numbers, an empty number, a sign, a missing or capital `v`,
  // and an `-rc` suffix without its dot, without digits or given twice.
  for (std::string_view bad : {"v0.28", "v0.28.0.1", "v0.28.0-beta", "v0.28.0-rc.",
                               "v0.28.0-rc.1-rc.2", "0.28.0", "V0.28.0", "v", "v..", "v1..3",
                               "v+1.2.3", "v1.2.3-rc.x", "v1.2.3-rc1"}) {
    EXPECT_FALSE(is_version_tag(bad)) << bad;
  }
}

TEST(IdentifyBuild, MembersInOrderAndThisBuild) {
  const BuildInfo info = app_build_info();
  EXPECT_EQ(info.version, app_version());
  EXPECT_EQ(info.os, "linux");
  // The ordered type keeps insertion order; plain json would sort the keys and hide a change.
  util::OrderedJson wire;
  ipc::Codec<BuildInfo>::write(wire, info);
  std::vector<std::string> keys;
  for (const auto& [key, value] : wire.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "build", "commit", "fork", "os", "arch"}));
}

}  // namespace
}  // namespace quarnel::app
