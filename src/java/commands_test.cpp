// The Java commands through the dispatcher, as the front end calls them.
#include "java/commands.hpp"

#include <gtest/gtest.h>

#include "data_root/test_util.hpp"
#include "instances/settings/gpu_pref_applied.hpp"
#include "ipc/events.hpp"
#include "java/java_test_util.hpp"
#include "jre/catalogue.hpp"
#include "jre/commands.hpp"
#include "network/allowlist.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::java {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The tests below see these two as major 8 and major 21, one on each side of the 17 they require,
// so the first is refused as too old and the second passes as newer.
constexpr const char* kJava8 = "    java.version = 1.8.0_402\n    os.arch = amd64\n";
constexpr const char* kJava21 = "    java.version = 21.0.1\n    os.arch = amd64\n";

// Gives each test its own data root in a temporary folder, with two fake Java homes beside that
// root rather than in it. Tests go through the dispatcher with JSON text and then look at the
// files on disk.
class JavaCommandTest : public ::testing::Test {
 protected:
  JavaCommandTest() : app(data_root::DataRoot(dir.path() / "data"), events) {
    ipc::install_events<versions::InstallProgress, network::DownloadProgress,
                        instances::GpuPrefApplied>();
    // Both command sets go into the one registry, so the fixture derived from this one can use the
    // same dispatcher.
    register_java_commands(registry);
    jre::register_jre_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    java8 = java::test::fake_java_home(dir.path() / "jdk8", kJava8).string();
    java21 = java::test::fake_java_home(dir.path() / "jdk21", kJava21).string();
  }

  // The payload has to be complete JSON text, as it is parsed here before the dispatcher gets it.
  ipc::Answer call(const char* command, const std::string& payload) {
    return ipc::invoke_and_wait(*dispatcher, command, util::Json::parse(payload));
  }
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
  // mismatch the answer is still parsed and returned, so the test goes on.
  util::Json ok(const char* command, const std::string& payload) {
    const auto a = call(command, payload);
    EXPECT_TRUE(a.ok) << a.json;
    return util::Json::parse(a.json);
  }
  // The counterpart of ok(): the JSON returned is the error itself, so a test can compare its
  // kind, path and reason.
  util::Json refused(const char* command, const std::string& payload) {
    const auto a = call(command, payload);
    EXPECT_FALSE(a.ok) << a.json;
    return util::Json::parse(a.json);
  }

  fs::path data() const { return dir.path() / "data"; }
  // The loader version is spliced in without quotes, so the default becomes a JSON null and a real
  // version would have to bring its own quotes. The other texts are quoted here but not escaped.
  void instance(const std::string& id, const std::string& mc, const std::string& loader = "vanilla",
                const std::string& loader_version = "null") {
    write_file(data() / "instances" / id / "instance.json",
               R"({"id": ")" + id + R"(", "name": "A", "mc_version": ")" + mc +
                   R"(", "loader": ")" + loader + R"(", "loader_version": )" + loader_version +
                   R"(, "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": 7})");
  }
  // The second argument is a raw JSON object. When it is empty the javaVersion key is left out
  // altogether: version("1.12.2", "") writes {"id": "1.12.2"}, which the tests expect to mean Java
  // 8.
  void version(const std::string& id, const std::string& java_version) {
    write_file(data() / "versions" / id / (id + ".json"),
               R"({"id": ")" + id + "\"" +
                   (java_version.empty() ? "" : ", \"javaVersion\": " + java_version) + "}");
  }
  // Adds the quotes and escapes a path needs before it is joined into a payload or an expected
  // answer.
  static std::string quoted(const std::string& s) { return util::Json(s).dump(); }

  // The declaration order matters: app is built from dir and events, so both come first. The
  // dispatcher comes after app and registry and is therefore destroyed before them.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::string java8, java21;
};

constexpr const char* kNeeds17 = R"({"component": "java-runtime-gamma", "majorVersion": 17})";

TEST_F(JavaCommandTest, JavaCheckNormalisesProbesAndRefusesWithTheTextAsSent) {
  // Empty text, blanks and a home folder in place of its executable all end in the same not_java
  // reason. The path comes back as typed, with its blanks, and requiredMajor may be missing.
  for (const std::string& typed :
       {std::string(""), std::string("  "), (dir.path() / "jdk8").string()}) {
    EXPECT_EQ(refused("java_check", R"({"path": )" + quoted(typed) + "}"),
              util::Json::parse(R"({"kind":"java_unusable","path":)" + quoted(typed) +
                                R"(,"origin":{"kind":"instance"},"reason":{"kind":"not_java"}})"));
  }
  // On success the path comes back without the surrounding blanks. With a null requirement there
  // is nothing to compare, so even Java 8 passes with requirement_unknown.
  const auto report =
      ok("java_check", R"({"path": )" + quoted("  " + java8 + " ") + R"(, "requiredMajor": null})");
  EXPECT_EQ(report["path"], java8);
  EXPECT_EQ(report["verdict"]["kind"], "requirement_unknown");
  // 8 is below 17, so this is a refusal carrying both numbers and not a report with a poor
  // verdict.
  EXPECT_EQ(
      refused("java_check", R"({"path": )" + quoted(java8) + R"(, "requiredMajor": 17})"),
      util::Json::parse(
          R"({"kind":"java_unusable","path":)" + quoted(java8) +
          R"(,"origin":{"kind":"instance"},"reason":{"kind":"too_old","found":8,"required":17}})"));
  // Runs against an actual Java, which must be of major 17 for both expectations to hold.
  const auto real = ok("java_check", R"({"path": )" + quoted(java::test::real_java().string()) +
                                         R"(, "requiredMajor": 17})");
  EXPECT_EQ(real["major"], 17);
  EXPECT_EQ(real["verdict"]["kind"], "matches");
}

TEST_F(JavaCommandTest, SetJavaDefaultKeepsOneSortedRowPerMajorAndWritesOnlyOnChange) {
  // The rows start unsorted, 21, 17, 8, 17, with two of them for the major that is about to be
  // set.
  write_file(
      app.data_root().app_file(),
      R"({"general": {"java_defaults": [{"major": 21, "path": "/b/bin/java"}, {"major": 17, "path": "/x"},)"
      R"( {"major": 8, "path": "/a/bin/java"}, {"major": 17, "path": "/y"}]}})");
  // Java 21 is accepted as the default for 17: a newer major gives a verdict, not a refusal.
  auto saved = ok("set_java_default", R"({"major": 17, "path": )" + quoted(java21) + "}");
  EXPECT_EQ(saved["report"]["verdict"],
            util::Json::parse(R"({"kind":"newer","found":21,"required":17})"));
  // Both old rows for 17 give way to one, and the list comes out as 8, 17, 21. The made-up paths
  // of the other majors pass through unchanged.
  EXPECT_EQ(saved["settings"]["java_defaults"],
            util::Json::parse(R"([{"major":8,"path":"/a/bin/java"},{"major":17,"path":)" +
                              quoted(java21) + R"(},{"major":21,"path":"/b/bin/java"}])"));
  // Kept so that the good text can be put back after the broken file further down.
  const std::string written = read_file(app.data_root().app_file());

  // The same path again: nothing written, a fresh report.
  const auto mtime = fs::last_write_time(app.data_root().app_file());
  auto again = ok("set_java_default", R"({"major": 17, "path": )" + quoted(java21) + "}");
  EXPECT_FALSE(again["report"].is_null());
  // The time is compared because a rewrite of the same settings could leave identical bytes and go
  // unnoticed.
  EXPECT_EQ(fs::last_write_time(app.data_root().app_file()), mtime);

  // Too old: refused before app.json is read, so even a broken file stays as it is.
  write_file(app.data_root().app_file(), "{broken");
  // The origin here is the default for major 17, where java_check reports the instance as origin
  // for the same Java.
  EXPECT_EQ(
      refused("set_java_default", R"({"major": 17, "path": )" + quoted(java8) + "}"),
      util::Json::parse(
          R"({"kind":"java_unusable","path":)" + quoted(java8) +
          R"(,"origin":{"kind":"default","major":17},"reason":{"kind":"too_old","found":8,"required":17}})"));
  EXPECT_EQ(read_file(app.data_root().app_file()), "{broken");

  write_file(app.data_root().app_file(), written);
  // A null path removes the row for that major. No Java is named, so there is no report.
  auto removed = ok("set_java_default", R"({"major": 17, "path": null})");
  EXPECT_TRUE(removed["report"].is_null());
  EXPECT_EQ(
      removed["settings"]["java_defaults"],
      util::Json::parse(R"([{"major":8,"path":"/a/bin/java"},{"major":21,"path":"/b/bin/java"}])"));
}

TEST_F(JavaCommandTest, RequirementAndRequiredMajorsReadInstalledVersionFiles) {
  // Without any instance the answer is an empty list, not a failure.
  EXPECT_EQ(ok("java_required_majors", "{}"), util::Json::array());
  // Two instances on the same version must add 17 only once.
  instance("a", "1.20.4");
  instance("b", "1.20.4");
  instance("c", "1.12.2");
  instance("fab", "1.20.4", "fabric", "null");  // no loader version: no launch id
  instance("new", "1.21");                      // not installed
  // The first of these two leads to a version file that cannot be parsed, the second has a version
  // id that would climb out of the versions folder.
  instance("broken", "bad");
  instance("escape", "../../x");
  version("1.20.4", kNeeds17);
  version("1.12.2", "");
  write_file(data() / "versions" / "bad" / "bad.json", "{");
  data_root::test::LogCapture log;
  // Instances a and b give 17 and c gives 8. The other four add nothing, and the result is sorted.
  EXPECT_EQ(ok("java_required_majors", "{}"), util::Json::parse("[8,17]"));
  // Only the unparsable file is logged. A version that is not installed, a missing loader version
  // and an id that is a path are passed over silently.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with(
      "java majors: " + (data() / "versions" / "bad" / "bad.json").string() + " unparsable: "))
      << log.lines()[0];

  EXPECT_EQ(ok("instance_java_requirement", R"({"id": "a"})"), 17);
  EXPECT_EQ(ok("instance_java_requirement", R"({"id": "c"})"), 8);
  // An instance that exists but whose requirement cannot be told answers null, which is a success.
  // The refusals below are for ids without a usable instance.
  EXPECT_TRUE(ok("instance_java_requirement", R"({"id": "new"})").is_null());
  EXPECT_TRUE(ok("instance_java_requirement", R"({"id": "fab"})").is_null());
  EXPECT_TRUE(ok("instance_java_requirement", R"({"id": "escape"})").is_null());
  // A well-formed id without a record fails as io, while an id that is a path gets a kind of its
  // own.
  EXPECT_EQ(refused("instance_java_requirement", R"({"id": "missing"})")["kind"], "io");
  EXPECT_EQ(refused("instance_java_requirement", R"({"id": "../a"})")["kind"],
            "instance_not_found");
}

TEST_F(JavaCommandTest, SetInstanceJavaProbesBeforeWritingAndStoresTheNormalisedPath) {
  instance("a", "1.20.4");
  version("1.20.4", kNeeds17);
  const fs::path record = data() / "instances" / "a" / "instance.json";
  // The whole record is kept, to show that a refused choice changes no byte of it.
  const std::string before = read_file(record);

  const auto too_old =
      refused("set_instance_java",
              R"({"id": "a", "choice": {"kind": "custom", "path": )" + quoted(java8) + "}}");
  EXPECT_EQ(too_old["reason"]["kind"], "too_old");
  EXPECT_EQ(read_file(record), before);
  // A bare command name is refused too, and the error repeats it as sent.
  EXPECT_EQ(refused("set_instance_java",
                    R"({"id": "a", "choice": {"kind": "custom", "path": "java"}})")["path"],
            "java");

  const auto saved =
      ok("set_instance_java", R"({"id": "a", "choice": {"kind": "custom", "path": )" +
                                  quoted(" " + java21 + "  ") + "}}");
  EXPECT_EQ(saved["instance"]["java"],
            util::Json::parse(R"({"kind":"custom","path":)" + quoted(java21) + "}"));
  // The version's JSON is the only part of the game written here, and that does not make the
  // instance ready.
  EXPECT_EQ(saved["instance"]["ready"], false);
  EXPECT_EQ(saved["report"]["verdict"]["kind"], "newer");
  // The quotes are part of the text searched for, so the blanks around the typed path cannot have
  // been stored.
  EXPECT_NE(read_file(record).find(quoted(java21)), std::string::npos);

  // Bundled is stored as a choice in its own right, apart from having none. It names no path, so
  // the report is null.
  const auto bundled = ok("set_instance_java", R"({"id": "a", "choice": {"kind": "bundled"}})");
  EXPECT_TRUE(bundled["report"].is_null());
  EXPECT_EQ(bundled["instance"]["java"], util::Json::parse(R"({"kind":"bundled"})"));

  // Leaving the choice out clears it. The key has to vanish from the file, because
  // resolve_java_choice looks at the Settings rows only when there is no choice.
  const auto cleared = ok("set_instance_java", R"({"id": "a"})");
  EXPECT_TRUE(cleared["instance"]["java"].is_null());
  EXPECT_EQ(read_file(record).find("\"java\""), std::string::npos);

  // Not installed: probed without a requirement.
  instance("fresh", "1.21");
  // The same Java 8 was too old for instance a. Here no version file states a need, so it is
  // accepted.
  const auto fresh =
      ok("set_instance_java",
         R"({"id": "fresh", "choice": {"kind": "custom", "path": )" + quoted(java8) + "}}");
  EXPECT_EQ(fresh["report"]["verdict"]["kind"], "requirement_unknown");

  // An unknown instance is an error, and the failed call must not leave a folder behind for it.
  EXPECT_EQ(
      refused("set_instance_java", R"({"id": "nobody", "choice": {"kind": "bundled"}})")["kind"],
      "io");
  EXPECT_FALSE(fs::exists(data() / "instances" / "nobody"));
}

TEST_F(JavaCommandTest, JavaDetectKeepsItsListUntilARefresh) {
  const fs::path system = dir.path() / "jvm";
  // Detection starts no Java, so these homes get a release text and no version output.
  java::test::fake_java_home(system / "jdk-17", "", "JAVA_VERSION=\"17.0.2\"\n");
  java::test::fake_java_home(data() / "jres" / "jre-legacy", "", "JAVA_VERSION=\"1.8.0_51\"\n");
  // JAVA_HOME names the managed runtime here, which must be left out even so. PATH and HOME are
  // unset and the system folders replaced, so the machine's own installations cannot show up.
  const auto previous = set_detect_environment(java::DetectEnvironment{
      (data() / "jres" / "jre-legacy").string(), std::nullopt, std::nullopt, {system}});
  const auto first = ok("java_detect", R"({"refresh": false})");
  // Asserted, since the next lines read element 0.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["home"], (system / "jdk-17").string());
  EXPECT_EQ(first[0]["source"], "known_dir");

  // jdk-21 appears on disk after the first scan. The call without refresh repeats the old list,
  // and the refresh finds both homes.
  java::test::fake_java_home(system / "jdk-21", "", "JAVA_VERSION=\"21\"\n");
  EXPECT_EQ(ok("java_detect", R"({"refresh": false})"), first);
  EXPECT_EQ(ok("java_detect", R"({"refresh": true})").size(), 2u);
  // Puts the former environment back, so that later tests do not search this test's folder.
  set_detect_environment(previous);
}

// Serves a small runtime catalogue over local HTTP. The list leads to the manifest and the
// manifest to one file, each step giving the digest of the next.
class EnsureJreTest : public JavaCommandTest {
 protected:
  EnsureJreTest() {
    // The cached list can outlive one test. Clearing it before and after keeps addresses of a
    // server that has gone from being used again.
    jre::clear_toplevel_cache();
    // The runtime to download is a one-line script that hands its arguments to the real Java, so
    // the served file stays tiny.
    const std::string body = "#!/bin/sh\nexec " + java::test::real_java().string() + " \"$@\"\n";
    fixture.serve_bytes("/files/java", body);
    const std::string sha = network::hex_digest(network::DigestKind::Sha1, body);
    const std::string manifest =
        R"({"files":{"bin":{"type":"directory"},"bin/java":{"type":"file","executable":true,)"
        R"("downloads":{"raw":{"sha1":")" +
        sha + R"(","size":)" + std::to_string(body.size()) + R"(,"url":")" +
        fixture.url("/files/java") + R"("}}}}})";
    fixture.serve_text("/manifest.json", manifest);
    // The list holds the digest of the manifest text, so the manifest has to be complete by now.
    // It offers jre-legacy for linux and no other component.
    fixture.serve_text("/all.json", R"({"linux":{"jre-legacy":[{"manifest":{"sha1":")" +
                                        network::hex_digest(network::DigestKind::Sha1, manifest) +
                                        R"(","size":1,"url":")" + fixture.url("/manifest.json") +
                                        R"("},"version":{"name":"8u51","released":"x"}}]}})");
  }
  ~EnsureJreTest() override { jre::clear_toplevel_cache(); }
  testing::HttpFixture fixture;
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  // Must stay below fixture, whose address is needed to initialise it.
  network::test::ScopedEnv url{jre::kTopLevelUrlOverrideVar, fixture.url("/all.json")};
};

TEST_F(EnsureJreTest, InstallsTheVersionsRuntimeOnceAndRefusesWhatIsNotInstalled) {
  // The old instance needs jre-legacy, which is served; the new one has no version file; the
  // modern one needs a component the list does not have.
  instance("old", "1.12.2");
  instance("new", "1.21");
  instance("modern", "1.20.4");
  version("1.12.2", "");
  version("1.20.4", kNeeds17);
  EXPECT_EQ(refused("ensure_instance_jre", R"({"id": "new"})"),
            util::Json::parse(R"({"kind":"no_version_selected"})"));

  // Success carries no data, so the checks that follow look at the disk.
  EXPECT_TRUE(ok("ensure_instance_jre", R"({"id": "old"})").is_null());
  const fs::path java = data() / "jres" / "jre-legacy" / "bin" / "java";
  // The mask 0111 covers the execute bits of owner, group and others, and all three must be set.
  EXPECT_EQ(data_root::test::mode_of(java) & 0111, 0111u);
  // The marker file starts with the version name from the list: "8u51" and the line break make
  // five characters.
  EXPECT_EQ(read_file(data() / "jres" / "jre-legacy" / ".installed").substr(0, 5), "8u51\n");
  // A second call for an installed runtime must reach the server not even once, so the count stays
  // equal.
  const std::size_t requests = fixture.requests().size();
  EXPECT_TRUE(ok("ensure_instance_jre", R"({"id": "old"})").is_null());
  EXPECT_EQ(fixture.requests().size(), requests);

  // The id in the reason joins the component and the platform that were looked up.
  EXPECT_EQ(
      refused("ensure_instance_jre", R"({"id": "modern"})"),
      util::Json::parse(
          R"({"kind":"jre_unavailable","component":"java-runtime-gamma","major":17,)"
          R"("stage":"game_runtime","reason":{"kind":"unknown_component","id":"jre/java-runtime-gamma@linux"}})"));
}

}  // namespace
}  // namespace quarnel::java
