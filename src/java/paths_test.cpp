#include "java/paths.hpp"

#include <gtest/gtest.h>

#include "java/java_test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::java {
namespace {

namespace fs = std::filesystem;

std::string normalized(std::string_view text) {
  auto r = normalize_java_path(text);
  if (auto* p = std::get_if<fs::path>(&r)) return p->string();
  EXPECT_TRUE(
      std::holds_alternative<JavaUnusableReason::NotJava>(std::get<JavaUnusableReason>(r).value));
  return "not_java";
}

TEST(NormalizeJavaPath, TypedPathsBecomeTheExecutableOrAreRefused) {
  const std::string long_dir = "/" + std::string(1024 - 6, 'a');  // "/aaa…a/java" is 1024 bytes
  struct Row {
    std::string typed;
    std::string expected;
  } rows[] = {
      {"  /usr/lib/jvm/jdk-17/bin/java \t", "/usr/lib/jvm/jdk-17/bin/java"},
      {"/opt/jdk/bin/JAVA", "/opt/jdk/bin/JAVA"},  // letter case kept, no file looked at
      {"\xC2\xA0/opt/jdk/bin/java\xE3\x80\x80", "/opt/jdk/bin/java"},
      {"/Users/me/jdk-21.jdk", "/Users/me/jdk-21.jdk/Contents/Home/bin/java"},
      {"/x/Y.JDK", "/x/Y.JDK/Contents/Home/bin/java"},
      {long_dir + "/java", long_dir + "/java"},
      {"  " + long_dir + "/java  ", long_dir + "/java"},
      {long_dir + "a/java", "not_java"},  // 1025 bytes
      {"", "not_java"},
      {"   ", "not_java"},
      {"/usr/lib/jvm/jdk-17", "not_java"},  // a home folder: the user names the executable
      {"/usr/lib/jvm/jdk-17/bin/java/", "not_java"},
      {"bin/java", "not_java"},
      {"./bin/java", "not_java"},
      {"~/jdk/bin/java", "not_java"},
      {"C:\\Java\\bin\\java.exe", "not_java"},
      {"/tools/java.bak", "not_java"},
      {"/tools/javac", "not_java"},
      {"/opt/jdk\t17/bin/java", "not_java"},
      {"/opt/jdk\n/bin/java", "not_java"},
      {"/opt/jdk\xC2\x85x/bin/java", "not_java"},  // a C1 control character inside
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(normalized(row.typed), row.expected);
  }
}

TEST(JavaExeInHome, NeedsLibAndBinJava) {
  testing::TempDir dir;
  const fs::path full = dir.path() / "full";
  test::fake_java_home(full, "");
  EXPECT_EQ(java_exe_in_home(full), full / "bin" / "java");

  const fs::path no_lib = dir.path() / "no-lib";
  test::write_script(no_lib / "bin" / "java", "");
  EXPECT_EQ(java_exe_in_home(no_lib), std::nullopt);

  const fs::path folder_java = dir.path() / "folder";
  fs::create_directories(folder_java / "lib");
  fs::create_directories(folder_java / "bin" / "java");
  EXPECT_EQ(java_exe_in_home(folder_java), std::nullopt);

  const auto layouts = home_layouts("/opt/x");
  EXPECT_EQ(layouts[1], fs::path("/opt/x/Contents/Home"));
  EXPECT_EQ(layouts[2], fs::path("/opt/x/libexec/openjdk.jdk/Contents/Home"));
}

}  // namespace
}  // namespace quarnel::java
