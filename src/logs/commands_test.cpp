/*
 * Runs the log commands from JSON payload to JSON answer through a real dispatcher, over files in
 * a temporary data root. The fixture registers all three command groups and each test then writes
 * the instances and logs it needs; without an instance there are no log roots, so that step comes
 * first wherever a path should be accepted. Besides results, two tests measure memory growth while
 * a small gzip file inflates to 64 MiB.
 */
#include "logs/commands.hpp"

#include <gtest/gtest.h>

#include "ipc/invoke.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;

class LogCommandTest : public ::testing::Test {
 protected:
  LogCommandTest() : app(data_root::DataRoot(root.default_data_root()), events) {
    register_log_commands(registry);
    register_log_folder_commands(registry);
    register_server_diagnose_command(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
  }

  ipc::Answer call(const char* command, const std::string& payload = "{}") {
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }
  const data_root::DataRoot& data() const { return app.data_root(); }
  // Writes the instance.json that makes the id count as an instance. The id goes into the JSON
  // unescaped, so it must hold no quotes or backslashes.
  void instance(const std::string& id) {
    testing::write_file(data().instances_dir() / id / "instance.json",
                        R"({"id": ")" + id + R"(", "name": ")" + id +
                            R"(", "mc_version": "1.20.1", "loader": "vanilla",)"
                            R"( "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": 1})");
  }
  // Dumping through Json adds the quotes and escapes backslashes, which Windows paths contain.
  std::string quoted(const fs::path& p) { return util::Json(p.string()).dump(); }

  // Members are initialised in this order: app is built from root and events, so both must stay
  // above it.
  testing::TempDataRoot root;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

// The file does exist, so the refusals come from the roots and not from a missing file; the last
// check shows that the refused delete left it in place.
TEST_F(LogCommandTest, WithoutInstancesNoPathIsALogEvenTheLaunchersOwn) {
  const fs::path own = data().app_logs_dir() / "quarnel.log";
  testing::write_file(own, "launcher");
  for (const char* command : {"delete_log_file", "open_log_folder"}) {
    const auto answer = call(command, R"({"path": )" + quoted(own) + "}");
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("path not in allowed log roots"), std::string::npos) << command << answer.json;
  }
  EXPECT_FALSE(call("read_log_file", R"({"path": )" + quoted(own) + R"(, "maxBytes": 0})").ok);
  EXPECT_TRUE(fs::exists(own));
}

TEST_F(LogCommandTest, ReadingTakesAnyJsonNumberAsTheBound) {
  instance("a");
  const fs::path log = data().minecraft_dir(*util::SafeName::from("a")) / "logs" / "latest.log";
  testing::write_file(log, std::string(70'000, 'x') + "END");
  // The log has 70,003 bytes, a little over the lower clamp of 65,536. A bound of 1 is raised to
  // that clamp and cuts the text, 65537.9 loses its fraction, and -5 and 1e300 both leave room for
  // the whole file.
  const std::pair<const char*, std::size_t> bounds[] = {{"-5", 70'003}, {"1", 65'536}, {"65537.9", 65'537}, {"1e300", 70'003}};
  for (const auto& [bound, size] : bounds) {
    const auto answer = call("read_log_file", R"({"path": )" + quoted(log) + R"(, "maxBytes": )" + bound + "}");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(util::Json::parse(answer.json).get<std::string>().size(), size) << bound;
  }
  // A number inside a string is not converted; the call fails.
  EXPECT_FALSE(call("read_log_file", R"({"path": )" + quoted(log) + R"(, "maxBytes": "5"})").ok);

  const auto listed = call("list_log_files", R"({"instanceId": "a"})");
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_NE(listed.json.find(R"("name":"latest.log","source":"game","size_bytes":70003.0)"), std::string::npos)
      << listed.json;
  EXPECT_EQ(call("latest_crash", R"({"instanceId": "a"})").json, "null");
  // Two line breaks put the message on the third line, reported as 2 because lines count from
  // zero.
  const auto annotated = call("annotate_log_text", R"({"text": "\n\nConnection refused", "side": "client"})");
  // rfind with position 0 tests only the start of the answer, which leaves the fields after the
  // annotations open.
  EXPECT_EQ(annotated.json.rfind(R"({"annotations":[{"line":2,"pattern_id":"connection-refused"}])", 0), 0u)
      << annotated.json;
  EXPECT_TRUE(call("delete_log_file", R"({"path": )" + quoted(log) + "}").ok);
  EXPECT_FALSE(fs::exists(log));
}

// A small ".gz" log that inflates to 64 MiB of NUL bytes, each written "\u0000" in the answer:
// the answer is cut to twice the bound as JSON, and nothing holds it twice on the way out.
TEST_F(LogCommandTest, AGzipBombOfNulBytesAnswersWithinTwiceTheBound) {
  instance("a");
  const fs::path bomb = data().minecraft_dir(*util::SafeName::from("a")) / "logs" / "old.log.gz";
  testing::write_file(bomb, worlds::test::gzip_bytes(std::string(64u << 20, '\0')));
  testing::PeakMemory peak;
  auto answer = call("read_log_file", R"({"path": )" + quoted(bomb) + R"(, "maxBytes": 8388608})");
  // Measured before the expected string is built, so those 16 MiB do not count towards the growth.
  EXPECT_LT(peak.growth_mib(), 40u);
  ASSERT_TRUE(answer.ok);
  std::string nuls = "\"";
  // Twice the 8 MiB bound is 16,777,216 bytes; at six bytes for each escape, 2,796,202 whole ones
  // fit.
  for (std::size_t i = 0; i < (16u << 20) / 6; ++i) nuls += "\\u0000";
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of text.
  EXPECT_TRUE(answer.json == nuls + "\"") << answer.json.size();
}

// One that inflates to 64 MiB of bytes that are no part of a character, each a replacement
// character of three bytes in the text: the text keeps to the bound, cut before it is decoded.
TEST_F(LogCommandTest, AGzipOfStrayBytesAnswersWithinTheBound) {
  instance("a");
  const fs::path stray = data().minecraft_dir(*util::SafeName::from("a")) / "logs" / "stray.log.gz";
  testing::write_file(stray, worlds::test::gzip_bytes(std::string(64u << 20, '\xFF')));
  testing::PeakMemory peak;
  auto answer = call("read_log_file", R"({"path": )" + quoted(stray) + R"(, "maxBytes": 8388608})");
  EXPECT_LT(peak.growth_mib(), 52u);  // 68 when the cut came after a lossy copy of the whole bound
  ASSERT_TRUE(answer.ok);
  std::string replaced = "\"";
  // 8,388,608 / 3 gives 2,796,202 whole replacement characters, 8,388,606 bytes, so none is split
  // at the bound.
  for (std::size_t i = 0; i < (8u << 20) / 3; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_TRUE(answer.json == replaced + "\"") << answer.json.size();
}

TEST_F(LogCommandTest, LogRetentionFollowsTheStoredPolicy) {
  instance("a");
  const fs::path logs = data().minecraft_dir(*util::SafeName::from("a")) / "logs";
  for (const char* name : {"latest.log", "2024-01-01-1.log.gz", "2024-01-02-1.log.gz"}) {
    testing::write_file(logs / name, "log");
  }
  // No settings file has been written yet, so the policy is off and nothing is deleted.
  EXPECT_EQ(call("apply_log_retention", R"({"instanceId": "a"})").json,
            R"({"deleted_count":0.0,"freed_bytes":0.0})")
      << "off until the user opts in";
  testing::write_file(data().app_file(),
                      R"({"general": {"log_retention": {"enabled": true, "max_files": 0}}})");
  // With max_files at 0 both dated logs go, three bytes each, while latest.log stays.
  EXPECT_EQ(call("apply_log_retention", R"({"instanceId": "a"})").json,
            R"({"deleted_count":2.0,"freed_bytes":6.0})");
  EXPECT_TRUE(fs::exists(logs / "latest.log"));
  EXPECT_FALSE(call("apply_log_retention", R"({"instanceId": "../a"})").ok);
  testing::write_file(logs / "2024-01-03-1.log.gz", "log");
  EXPECT_EQ(call("clear_old_logs", R"({"instanceId": "a"})").json, R"({"deleted_count":1.0,"freed_bytes":3.0})");
}

TEST_F(LogCommandTest, ServerDiagnoseRefusesAnIdThatIsNotAFolderName) {
  // Parsed before comparing, so the order of the keys does not matter.
  EXPECT_EQ(util::Json::parse(call("server_diagnose", R"({"id": "../x"})").json),
            util::Json::parse(R"({"kind":"io","path":"../x","details":"not a server id"})"));
  // A well-formed id with no server behind it still gets a diagnosis, not an error.
  EXPECT_TRUE(call("server_diagnose", R"({"id": "missing"})").ok);
}

}  // namespace
}  // namespace quarnel::logs
