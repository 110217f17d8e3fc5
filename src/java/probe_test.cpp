#include "java/probe.hpp"

#include <gtest/gtest.h>

#include "data_root/test_util.hpp"
#include "java/java_test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::java {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using R = JavaUnusableReason;

std::string json_of(const ProbeOutcome& outcome) {
  return std::visit([](const auto& v) { return util::dump_compact(ipc::to_wire(v)); }, outcome);
}

TEST(JavaMajorFromVersion, ReadsOldAndNewNumbering) {
  const std::pair<const char*, std::optional<std::uint32_t>> rows[] = {{"1.8.0_402", 8},
                                                                       {"17.0.9", 17},
                                                                       {"21-ea", 21},
                                                                       {"\"11\"", 11},
                                                                       {"1", 1},
                                                                       {"10.0.2", 10},
                                                                       {"0.9", std::nullopt},
                                                                       {"ea", std::nullopt},
                                                                       {"1.", std::nullopt},
                                                                       {"4294967296", std::nullopt},
                                                                       {" 25 ", 25}};
  for (const auto& [text, major] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(java_major_from_version(text), major);
  }
}

TEST(ParseJavaProperties, TakesThreeKeysAndNamesWhatIsMissing) {
  const auto facts = parse_java_properties(
      "Property settings:\r\n    java.vendor = \r\n    java.version = 17.0.9\n"
      "    java.version.date = 2023-10-17\n    os.arch = AMD64\n    line.separator = \\n \n"
      "        continued = line\nopenjdk version \"17.0.9\"\n");
  ASSERT_TRUE(std::holds_alternative<ProbeFacts>(facts));
  const auto& f = std::get<ProbeFacts>(facts);
  EXPECT_EQ(f.version, "17.0.9");
  EXPECT_EQ(f.major, 17u);
  EXPECT_EQ(f.vendor, std::nullopt);  // an empty vendor counts as none
  EXPECT_EQ(java_arch_text(f.arch), "x64");

  const std::pair<const char*, const char*> failures[] = {
      {"    os.arch = amd64\n", "no java.version in its answer"},
      {"java.version=17\nos.arch = amd64\n", "no java.version in its answer"},
      {"    java.version = 17\n", "no os.arch in its answer"},
      {"    java.version = ea\n    os.arch = amd64\n", "unrecognised java.version \"ea\""},
  };
  for (const auto& [text, message] : failures) {
    SCOPED_TRACE(text);
    const auto r = parse_java_properties(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), message);
  }
}

TEST(JudgeJava, TooOldBeforeArchitectureAndNewerAllowed) {
  const JavaArch x64 = parse_java_arch("amd64");
  struct Row {
    std::uint32_t found;
    const char* arch;
    std::optional<std::uint32_t> required;
    const char* json;
  } rows[] = {
      {17, "x86_64", 17, R"({"kind":"matches"})"},
      {21, "x64", 17, R"({"kind":"newer","found":21,"required":17})"},
      {8, "amd64", 17, R"({"kind":"too_old","found":8,"required":17})"},
      {8, "x86", 17, R"({"kind":"too_old","found":8,"required":17})"},
      {8, "i686", 8, R"({"kind":"wrong_arch","found":"x86","expected":"x64"})"},
      {8, "amd64", std::nullopt, R"({"kind":"requirement_unknown"})"},
      {21, "arm64", std::nullopt, R"({"kind":"wrong_arch","found":"aarch64","expected":"x64"})"},
      {21, " PPC64LE ", 17, R"({"kind":"wrong_arch","found":"ppc64le","expected":"x64"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto j = judge_java(row.found, parse_java_arch(row.arch), row.required, x64);
    EXPECT_EQ(std::visit([](const auto& v) { return util::dump_compact(ipc::to_wire(v)); }, j),
              row.json);
  }
  std::string log;
  debug_write(log, R{R::WrongArch{"x86", "x64"}});
  EXPECT_EQ(log, R"(WrongArch { found: "x86", expected: "x64" })");
}

TEST(ProbeJava, RealJvmReportsItsVersionVendorArchAndMajor) {
  data_root::test::LogCapture log;
  const fs::path java = test::real_java();
  const auto outcome = probe_java(java, 17);
  ASSERT_TRUE(std::holds_alternative<JavaReport>(outcome)) << json_of(outcome);
  const auto& report = std::get<JavaReport>(outcome);
  EXPECT_EQ(report.path, java.string());
  EXPECT_EQ(report.major, 17u);
  EXPECT_TRUE(report.version.starts_with("17."));
  EXPECT_TRUE(report.vendor.has_value());
  EXPECT_EQ(report.arch, "x64");
  EXPECT_EQ(report.verdict, JavaVerdict{JavaVerdict::Matches{}});
  EXPECT_TRUE(report.gpu_choice_ignored);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"process: probing " + java.string()});

  const auto too_new_for = probe_java(java, 21);
  EXPECT_EQ(json_of(too_new_for), R"({"kind":"too_old","found":17,"required":21})");
}

TEST(ProbeJava, FakeJavasGiveTheVerdictTable) {
  testing::TempDir dir;
  const auto java8 = test::fake_java_home(dir.path() / "j8",
                                          "    java.version = 1.8.0_402\n    os.arch = amd64\n");
  const auto ea = test::fake_java_home(
      dir.path() / "ea",
      "    java.vendor = Oracle\n    java.version = 21-ea\n    os.arch = x86_64\n");
  const auto x86 =
      test::fake_java_home(dir.path() / "x86", "    java.version = 1.8.0_402\n    os.arch = x86\n");
  const fs::path fails = dir.path() / "fails" / "bin" / "java";
  test::write_script(fails,
                     "echo '    java.version = 17' >&2\necho '    os.arch = amd64' >&2\n"
                     "echo 'Error: could not create the VM' >&2\nexit 1\n");
  const fs::path stdout_only = dir.path() / "quiet" / "bin" / "java";
  test::write_script(stdout_only, "echo '    java.version = 17.0.1'\necho '    os.arch = amd64'\n");
  const fs::path not_executable = dir.path() / "noexec" / "bin" / "java";
  testing::write_file(not_executable, "");

  struct Row {
    fs::path java;
    std::optional<std::uint32_t> required;
    std::string json;
  } rows[] = {
      {java8, 8,
       R"({"path":")" + java8.string() +
           R"(","version":"1.8.0_402","major":8,"vendor":null,"arch":"x64","verdict":{"kind":"matches"},"gpu_choice_ignored":true})"},
      {java8, 17, R"({"kind":"too_old","found":8,"required":17})"},
      {java8, std::nullopt,
       R"({"path":")" + java8.string() +
           R"(","version":"1.8.0_402","major":8,"vendor":null,"arch":"x64","verdict":{"kind":"requirement_unknown"},"gpu_choice_ignored":true})"},
      {ea, 17,
       R"({"path":")" + ea.string() +
           R"(","version":"21-ea","major":21,"vendor":"Oracle","arch":"x64","verdict":{"kind":"newer","found":21,"required":17},"gpu_choice_ignored":true})"},
      {x86, 8, R"({"kind":"wrong_arch","found":"x86","expected":"x64"})"},
      {x86, 17, R"({"kind":"too_old","found":8,"required":17})"},
      {fails, 17,
       R"({"kind":"probe_failed","details":"it exited with exit code: 1: java.version = 17"})"},
      {stdout_only, 17,
       R"({"path":")" + stdout_only.string() +
           R"(","version":"17.0.1","major":17,"vendor":null,"arch":"x64","verdict":{"kind":"matches"},"gpu_choice_ignored":true})"},
      {dir.path() / "missing" / "bin" / "java", 17, R"({"kind":"not_found"})"},
      {dir.path() / "j8", 17, R"({"kind":"unreadable","details":"not a file"})"},
      {not_executable, 17,
       R"({"kind":"probe_failed","details":"could not start it: Permission denied"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.java.string());
    EXPECT_EQ(json_of(probe_java(row.java, row.required)), row.json);
  }
}

TEST(ProbeJava, AHangingJavaIsKilledAtTheLimit) {
  testing::TempDir dir;
  const fs::path hangs = dir.path() / "bin" / "java";
  test::write_script(hangs, "sleep 60\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(json_of(probe_java(hangs, 17, 200ms)),
            R"({"kind":"probe_failed","details":"no answer within 0.2 s"})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace quarnel::java
