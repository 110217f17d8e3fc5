#include "java/detect.hpp"

#include <gtest/gtest.h>

#include "data_root/test_util.hpp"
#include "java/java_test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::java {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRelease17 =
    "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.9\"\nOS_ARCH=\"amd64\"\n";

TEST(ParseReleaseFile, QuotesRemovedAndEmptyValuesIgnored) {
  const auto info = parse_release_file(
      "JAVA_VERSION=\"1.8.0_402\"\r\nIMPLEMENTOR=Temurin\nIMPLEMENTOR=\nOS_ARCH = amd64\nNOISE\n");
  EXPECT_EQ(info.version, "1.8.0_402");
  EXPECT_EQ(info.vendor, "Temurin");
  EXPECT_EQ(info.arch, "amd64");
}

class DetectTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path system = dir.path() / "jvm";
  fs::path jres = dir.path() / "data" / "jres";
  DetectEnvironment env{std::nullopt, std::nullopt, home.string(), {system, dir.path() / "opt"}};
};

TEST_F(DetectTest, EachHomeOnceUnderItsFirstSourceManagedRuntimesLeftOut) {
  const fs::path jdk17 = system / "jdk-17";
  test::fake_java_home(jdk17, "", kRelease17);
  fs::create_symlink("jdk-17", system / "default-java");  // a second name of the same home
  const fs::path j8 = home / ".sdkman" / "candidates" / "java" / "8.0.402";
  test::fake_java_home(j8, "", "JAVA_VERSION=\"1.8.0_402\"\n");
  fs::create_symlink("8.0.402", j8.parent_path() / "current");
  const fs::path bundle = home / ".jdks" / "zulu-21.jdk";
  test::fake_java_home(bundle / "Contents" / "Home", "", "JAVA_VERSION=\"21.0.1\"\n");
  const fs::path no_release = system / "bare";
  test::fake_java_home(no_release, "");
  test::fake_java_home(jres / "java-runtime-gamma", "", kRelease17);
  testing::write_file(system / "README", "not a home");
  // A PATH folder of links, like /usr/bin through /etc/alternatives.
  const fs::path bin = dir.path() / "usr-bin";
  fs::create_directories(bin);
  fs::create_symlink(jdk17 / "bin" / "java", bin / "java");
  fs::create_directories(dir.path() / "alt");
  fs::create_symlink(jres / "java-runtime-gamma" / "bin" / "java", dir.path() / "alt" / "java");

  env.java_home = (system / "default-java").string();
  env.path = bin.string() + ":" + (dir.path() / "alt").string() + "::/nonexistent";
  data_root::test::LogCapture log;
  const auto found = detect_javas(jres, env);

  std::vector<std::pair<std::string, DetectSource>> homes;
  for (const auto& j : found) homes.emplace_back(j.home, j.source);
  const std::vector<std::pair<std::string, DetectSource>> expected_first = {
      {jdk17.string(), DetectSource::JavaHome},
      {j8.string(), DetectSource::UserDir},
      {(bundle / "Contents" / "Home").string(), DetectSource::UserDir},
  };
  ASSERT_EQ(homes.size(), 4u);
  EXPECT_EQ(homes[0], expected_first[0]);
  // The scanned folders list in the file system's order; the rest is a set.
  std::set<std::pair<std::string, DetectSource>> rest(homes.begin() + 1, homes.end());
  EXPECT_EQ(
      rest,
      (std::set<std::pair<std::string, DetectSource>>{
          expected_first[1], expected_first[2], {no_release.string(), DetectSource::KnownDir}}));

  const DetectedJava& first = found[0];
  EXPECT_EQ(first.path, (jdk17 / "bin" / "java").string());
  EXPECT_EQ(first.major, 17u);
  EXPECT_EQ(first.version, "17.0.9");
  EXPECT_EQ(first.vendor, "Eclipse Adoptium");
  EXPECT_EQ(first.arch, "amd64");
  for (const auto& j : found) {
    if (j.home == no_release.string()) {
      EXPECT_EQ(
          util::dump_compact(ipc::to_wire(j)),
          R"({"path":")" + (no_release / "bin" / "java").string() + R"(","home":")" +
              no_release.string() +
              R"(","major":null,"version":null,"vendor":null,"arch":null,"source":"known_dir"})");
    }
  }
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"java detect: no release file in " + no_release.string() +
                                     ": No such file or directory"});
}

TEST_F(DetectTest, TheInstalledJavaIsFoundThroughPath) {
  const auto found = detect_javas(
      jres, DetectEnvironment{std::nullopt, std::string("/usr/bin"), std::nullopt, {}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, test::real_java().string());
  EXPECT_EQ(found[0].source, DetectSource::Path);
  EXPECT_EQ(found[0].major, 17u);
}

}  // namespace
}  // namespace quarnel::java
