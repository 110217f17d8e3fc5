/*
 * Checks how a Java is chosen, from the stored data up to the decision. One table drives the
 * resolver without files, and the other tests cover the JSON form of a choice, the rows in
 * app.json and the need stated by a version file. They draw the line between absent data, which
 * has a normal answer, and damaged data, which is a failure.
 */
#include "java/defaults.hpp"

#include <gtest/gtest.h>

#include "java/version_need.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::java {
namespace {

using instances::JavaDefault;

TEST(ResolveJavaChoice, ChoiceThenFirstRowForTheMajorElseOwnRuntime) {
  // Major 17 appears twice with different paths, so the table can tell that the first row wins.
  const std::vector<JavaDefault> rows = {
      {8, "/j8/bin/java"}, {17, "/a/bin/java"}, {17, "/b/bin/java"}};
  const JavaOrigin instance{JavaOrigin::Instance{}};
  // The server flag shows only in the origin of a custom path. A Settings row gives the same kind
  // of origin for both owners.
  struct Row {
    std::optional<JavaChoice> choice;
    bool server;
    std::vector<JavaDefault> rows;
    std::uint32_t needed;
    std::optional<ResolvedJava> expected;
  } table[] = {
      {JavaChoice::custom("/c/bin/java"), false, rows, 17, ResolvedJava{"/c/bin/java", instance}},
      {JavaChoice::custom("/c/bin/java"), true, rows, 17,
       ResolvedJava{"/c/bin/java", JavaOrigin{JavaOrigin::Server{}}}},
      {JavaChoice::bundled(), false, rows, 17, std::nullopt},
      {std::nullopt, false, rows, 17,
       ResolvedJava{"/a/bin/java", JavaOrigin{JavaOrigin::Default{17}}}},
      {std::nullopt, true, rows, 8,
       ResolvedJava{"/j8/bin/java", JavaOrigin{JavaOrigin::Default{8}}}},
      {std::nullopt, false, rows, 21, std::nullopt},
      {std::nullopt, false, {}, 8, std::nullopt},
  };
  for (const Row& row : table) {
    EXPECT_EQ(resolve_java_choice(row.choice, row.server, row.rows, row.needed), row.expected);
  }
  EXPECT_EQ(java_origin_label(JavaOrigin{JavaOrigin::Default{17}}),
            "Settings' default for Java 17");
  EXPECT_EQ(java_origin_label(instance), "chosen for this instance");
  EXPECT_EQ(java_origin_label(JavaOrigin{JavaOrigin::Server{}}), "chosen for this server");
}

TEST(JavaChoiceJson, StoredFormsAndRefusals) {
  EXPECT_EQ(util::dump_compact(ipc::to_wire(JavaChoice::custom("/x/java"))),
            R"({"kind":"custom","path":"/x/java"})");
  JavaChoice read;
  // The codec's result is true on failure, so this expects success: a path beside bundled is
  // ignored.
  EXPECT_FALSE(
      ipc::Codec<JavaChoice>::read(util::Json::parse(R"({"kind":"bundled","path":"/x"})"), read));
  EXPECT_EQ(read, JavaChoice::bundled());
  // A bare string, custom without its path, an unknown kind and a missing kind must all fail.
  for (const char* bad :
       {R"("bundled")", R"({"kind":"custom"})", R"({"kind":"system"})", R"({})"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(ipc::Codec<JavaChoice>::read(util::Json::parse(bad), read));
  }
}

TEST(ReadJavaDefaults, MissingFileHasNoRowsAndABadRowIsAFailureText) {
  testing::TempDir dir;
  const data_root::DataRoot root(dir.path());
  auto none = read_java_defaults(root);
  ASSERT_TRUE(std::holds_alternative<std::vector<JavaDefault>>(none));
  EXPECT_TRUE(std::get<std::vector<JavaDefault>>(none).empty());

  testing::write_file(
      root.app_file(),
      R"({"general": {"java_defaults": [{"major": 21, "path": "/b"}, {"major": 8, "path": "/a"}]}})");
  auto rows = read_java_defaults(root);
  ASSERT_TRUE(std::holds_alternative<std::vector<JavaDefault>>(rows));
  EXPECT_EQ(std::get<std::vector<JavaDefault>>(rows),
            (std::vector<JavaDefault>{{21, "/b"}, {8, "/a"}}));  // file order, unsorted

  // One row without a path fails the whole read, rather than being dropped from the list.
  testing::write_file(root.app_file(), R"({"general": {"java_defaults": [{"major": 17}]}})");
  auto bad = read_java_defaults(root);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_NE(std::get<std::string>(bad).find("missing field `path`"), std::string::npos);
}

TEST(JavaNeed, FromTheVersionRecordOrJava8) {
  EXPECT_EQ(
      java_need_from_version_text(
          R"({"id":"1.20.4","javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})"),
      (JavaNeed{"java-runtime-gamma", 17}));
  // No javaVersion at all means jre-legacy and Java 8.
  EXPECT_EQ(java_need_from_version_text(R"({"id":"1.12.2"})"), (JavaNeed{"jre-legacy", 8}));
  // The fallback is for a missing javaVersion only. A major of 17.5 is no whole number and gives a
  // failure, not Java 8.
  EXPECT_FALSE(
      java_need_from_version_text(R"({"javaVersion":{"component":"x","majorVersion":17.5}})"));
  EXPECT_FALSE(java_need_from_version_text("{broken"));

  testing::TempDir dir;
  // The outer result is a success holding nothing: an absent file is not an error, unlike the
  // broken one below.
  EXPECT_EQ(*read_java_need(dir.path() / "absent.json"), std::nullopt);
  testing::write_file(dir.path() / "bad.json", "{");
  auto bad = read_java_need(dir.path() / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().get<error::variants::Io>()->details.starts_with("parse: "));
}

}  // namespace
}  // namespace quarnel::java
