/*
 * Runs the installer against a local HTTP server that plays the catalogue and the file host. A
 * test describes a build, publish turns it into files, manifest and index on that server, and
 * install runs the real code into a temporary data root. The checks then look at the disk, the
 * requests the server saw, the events collected from the hub and the errors returned. The cached
 * index is process-wide state, so it is cleared around each test and after each publish.
 */
#include "jre/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "data_root/test_util.hpp"
#include "instances/settings/gpu_pref_applied.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "java/java_test_util.hpp"
#include "java/probe.hpp"
#include "jre/catalogue.hpp"
#include "jre/failure.hpp"
#include "network/allowlist.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::jre {
namespace {

namespace fs = std::filesystem;
using network::test::ScopedEnv;
using testing::read_file;

// Digest of a body as served, in the hex form that the manifest, the index and the marker carry.
std::string sha1(const std::string& body) {
  return network::hex_digest(network::DigestKind::Sha1, body);
}

// One runtime build as the catalogue publishes it.
struct Build {
  // Goes into the URLs as well as the index, so two builds in one test have separate file
  // addresses and can fail separately.
  std::string name = "17.0.8";
  std::map<std::string, std::string> files;
  // Paths from files that the manifest flags as executable; the others are published with false.
  std::set<std::string> executable;
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, std::string>> links;
};

// Hands over to a real JVM through exec with all arguments, so the installed bin/java can be
// probed without serving a whole runtime.
const std::string kWrapper = "#!/bin/sh\nexec " + java::test::real_java().string() + " \"$@\"\n";

// A small valid build with one entry of each kind that matters: plain folders, an executable, two
// ordinary files and a relative link. From legal, "../lib" leads to the lib folder of the same
// runtime.
Build java_build() {
  Build b;
  b.dirs = {"bin", "lib", "legal"};
  b.files = {{"bin/java", kWrapper},
             {"lib/modules", std::string(5000, 'm')},
             {"release", "JAVA_VERSION=\"17.0.8\"\n"}};
  b.executable = {"bin/java"};
  b.links = {{"legal/java.base", "../lib"}};
  return b;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    // The body runs after the members are set up, so the address override is already active when
    // the cache is emptied.
    clear_toplevel_cache();
    ipc::install_events<versions::InstallProgress, network::DownloadProgress,
                        instances::GpuPrefApplied>();
    // Keeps the JSON of the two event kinds the tests compare, in order of arrival; other events
    // are dropped.
    events.subscribe([this](std::string_view name, const std::string& json) {
      if (name == "install-progress") progress_events.push_back(json);
      if (name == "gpu-pref-applied") gpu_events.push_back(json);
    });
  }
  ~InstallTest() override { clear_toplevel_cache(); }

  // Serves the index for "linux" and the build's manifest and files.
  void publish(const Build& b, const std::string& component = "java-runtime-gamma") {
    // Goes from the inside out, because each layer holds the digest of the one below: file bodies,
    // then the manifest, then the index.
    util::OrderedJson files = util::OrderedJson::object();
    for (const auto& d : b.dirs) files[d] = {{"type", "directory"}};
    for (const auto& [path, body] : b.files) {
      const std::string url_path = "/files/" + b.name + "/" + path;
      fixture.serve_bytes(url_path, body);
      files[path] = {
          {"type", "file"},
          {"executable", b.executable.count(path) > 0},
          {"downloads",
           {{"raw",
             {{"sha1", sha1(body)}, {"size", body.size()}, {"url", fixture.url(url_path)}}}}}};
    }
    for (const auto& [path, target] : b.links) files[path] = {{"type", "link"}, {"target", target}};
    // Dumped once, so the bytes that are served are the same as those hashed and measured for the
    // index.
    const std::string manifest = util::OrderedJson{{"files", files}}.dump();
    const std::string manifest_path = "/manifests/" + b.name + ".json";
    fixture.serve_text(manifest_path, manifest, "application/json");
    manifest_sha1 = sha1(manifest);
    util::OrderedJson index = {
        {"linux",
         {{component,
           {{{"manifest",
              {{"sha1", sha1(manifest)},
               {"size", manifest.size()},
               {"url", fixture.url(manifest_path)}}},
             {"version", {{"name", b.name}, {"released", "2023-07-18"}}}}}}}}};
    fixture.serve_text("/all.json", index.dump(), "application/json");
    // Without this the next install could still see the index of an earlier publish.
    clear_toplevel_cache();
  }

  Result<void> install(const RuntimeProgress* progress = nullptr,
                       const std::string& component = "java-runtime-gamma") {
    // Passes the key under which publish lists the build, so the tests do not depend on the host's
    // own platform key.
    return install_managed_runtime(root, events, component, progress, "linux");
  }

  std::size_t file_requests() const {
    std::size_t n = 0;
    // Adds 1 for each request to a runtime file and 0 for index and manifest requests.
    for (const auto& r : fixture.requests()) n += r.path.starts_with("/files/");
    return n;
  }

  // Declared before url, whose initializer asks it for an address; members are set up in the order
  // they are declared.
  testing::HttpFixture fixture;
  testing::TempDir dir;
  data_root::DataRoot root{dir.path()};
  ipc::EventHub events;
  std::vector<std::string> progress_events;
  std::vector<std::string> gpu_events;
  std::string manifest_sha1;
  // Lets the loopback server pass the network code's host allowlist for the length of one test.
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv url{kTopLevelUrlOverrideVar, fixture.url("/all.json")};
  fs::path live = dir.path() / "jres" / "java-runtime-gamma";
};

TEST_F(InstallTest, InstallsWithMarkerLinksAndExecuteBitsThenReusesWithoutRequests) {
  const Build build = java_build();
  publish(build);
  std::uint64_t total = 0;
  for (const auto& [path, body] : build.files) total += body.size();
  // Starts at 7, so the later check against total shows that the install replaces the value
  // instead of adding to it.
  std::atomic<std::uint64_t> bytes{7};
  RuntimeProgress progress{"1.20.4", &bytes};
  ASSERT_TRUE(install(&progress));

  EXPECT_EQ(read_file(live / ".installed"), "17.0.8\n" + manifest_sha1);
  EXPECT_EQ(read_file(live / "lib" / "modules"), std::string(5000, 'm'));
  // Any of the three execute bits counts here; all three are expected on the flagged file and none
  // on the plain one.
  EXPECT_EQ(data_root::test::mode_of(live / "bin" / "java") & 0111, 0111u);
  EXPECT_EQ(data_root::test::mode_of(live / "release") & 0111, 0u);
  EXPECT_EQ(fs::read_symlink(live / "legal" / "java.base"), fs::path("../lib"));
  EXPECT_FALSE(fs::exists(dir.path() / "jres" / ".java-runtime-gamma.staging"));
  // One event for each of the three files. Workers may finish in any order, but they count and
  // send under one lock, so the last event carries the full totals.
  EXPECT_EQ(progress_events.size(), 3u);
  EXPECT_EQ(progress_events.back(),
            R"({"version_id":"1.20.4","phase":"jre","files_done":3,"files_total":3,"bytes_done":)" +
                std::to_string(total) + R"(.0,"current_step":null})");
  EXPECT_EQ(bytes.load(), total);

  // The managed runtime's java is the real JVM behind the wrapper.
  const auto probed = java::probe_java(managed_java_path(root, "java-runtime-gamma"), 17);
  ASSERT_TRUE(std::holds_alternative<java::JavaReport>(probed));
  EXPECT_EQ(std::get<java::JavaReport>(probed).major, 17u);

  // Complete: one index request (cached), no manifest, no file; one event, 1 of 1, 0 bytes.
  const std::size_t requests = fixture.requests().size();
  progress_events.clear();
  ASSERT_TRUE(install(&progress));
  // Passes no progress, so it adds no event and the list below still holds just one.
  ASSERT_TRUE(install());
  EXPECT_EQ(fixture.requests().size(), requests);
  EXPECT_EQ(
      progress_events,
      std::vector<std::string>{
          R"({"version_id":"1.20.4","phase":"jre","files_done":1,"files_total":1,"bytes_done":0.0,"current_step":null})"});
  // The early return for an up-to-date runtime stores 0 over the total of the first install.
  EXPECT_EQ(bytes.load(), 0u);
}

TEST_F(InstallTest, AFreshRuntimeTakesTheGpuPreferenceOfSettings) {
  // Written before the install, which reads the settings at its very end, after the swap.
  testing::write_file(root.app_file(), R"({"general": {"gpu_preference": "high_performance"}})");
  publish(java_build());
  ASSERT_TRUE(install());
  EXPECT_EQ(gpu_events,
            std::vector<std::string>{R"({"preference":"high_performance","gpu_name":null})"});
  ASSERT_TRUE(install());  // complete: no stamp again
  EXPECT_EQ(gpu_events.size(), 1u);
}

TEST_F(InstallTest, MarkerFormsThatCountAsComplete) {
  // Covers a carriage return, spaces around the digest and a third line that is ignored.
  EXPECT_EQ(parse_marker("17.0.8\r\n  abc  \nthird"), (Marker{"17.0.8", "abc"}));
  // In turn: a single line, an empty second line, an empty first line, a second line of spaces,
  // and no text at all.
  for (const char* broken : {"17.0.8", "17.0.8\n", "\nabc", "17.0.8\n  \n", ""}) {
    EXPECT_EQ(parse_marker(broken), std::nullopt) << broken;
  }
}

// Updates 17.0.8 to 17.0.9, where lib/modules changes and lib/extra is new while bin/java and
// release stay the same. The first try fails on one file, the second succeeds.
TEST_F(InstallTest, FailedUpdateLeavesTheWorkingRuntimeInPlace) {
  publish(java_build());
  ASSERT_TRUE(install());
  const std::string old_marker = read_file(live / ".installed");

  Build next = java_build();
  next.name = "17.0.9";
  next.files["lib/modules"] = std::string(6000, 'n');
  next.files["lib/extra"] = "extra";
  publish(next);
  // Breaks one file only, so the staging folder may already hold others when the install gives up.
  fixture.override_status("/files/17.0.9/lib/extra", 503);
  auto failed = install();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().tag(), "network");
  // The old marker and the old content together show that no part of the new build reached the
  // live folder.
  EXPECT_EQ(read_file(live / ".installed"), old_marker);
  EXPECT_EQ(read_file(live / "lib" / "modules"), std::string(5000, 'm'));
  // With the old runtime still there, the failure passes through unchanged.
  EXPECT_EQ(classify_runtime_failure(failed.error(), "java-runtime-gamma", 17,
                                     error::JreStage::GameRuntime, root)
                .tag(),
            "network");

  fixture.clear_faults("/files/17.0.9/lib/extra");
  // Taken after the failed try, so its requests do not count. The two expected below are
  // lib/modules and lib/extra; modules is requested even if the failed try had fetched it, as
  // staging starts empty.
  const std::size_t before = file_requests();
  ASSERT_TRUE(install());
  EXPECT_EQ(read_file(live / ".installed"), "17.0.9\n" + manifest_sha1);
  EXPECT_EQ(read_file(live / "lib" / "extra"), "extra");
  EXPECT_EQ(read_file(live / "lib" / "modules"), std::string(6000, 'n'));
  // Unchanged files came from the old runtime, not the network.
  EXPECT_EQ(file_requests() - before, 2u);
  EXPECT_FALSE(fs::exists(dir.path() / "jres" / ".java-runtime-gamma.staging"));
}

TEST_F(InstallTest, UnsafeEntriesAreRefusedBeforeAnythingIsWritten) {
  // Each row makes one change to an otherwise valid build, so the refusal can only come from that
  // change.
  struct Row {
    std::function<void(Build&)> change;
    std::string details;
  } rows[] = {
      {[](Build& b) { b.files["../x"] = "x"; },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) { b.files["a/../b"] = "x"; },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) { b.dirs.push_back("./a"); },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) { b.dirs.push_back("/a"); },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) { b.dirs.push_back("C:x"); },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) { b.dirs.push_back("a\\b"); },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) {
         // The link sits at the top of the runtime, so one step up already reaches the folder that
         // holds all runtimes.
         b.links.push_back({"up", "../x"});
       },
       "unsafe JRE symlink target '../x' (escapes component root)"},
      {[](Build& b) {
         b.links.push_back({"abs", "/etc/passwd"});
       },
       "unsafe JRE symlink target '/etc/passwd' (escapes component root)"},
      {[](Build& b) {
         // The three steps leave bin, the runtime folder and jres, ending at the data root.
         b.links.push_back({"bin/deep", "../../.."});
       },
       "unsafe JRE symlink target '../../..' (escapes component root)"},
      // A link that resolves inside on its own, but that other entries would pass through.
      {[](Build& b) {
         // Taken alone, "here" means the runtime folder, and "here/out" with ".." reads as that
         // folder too. On disk "here" is already the runtime folder, so "out" would land at its
         // top and ".." would point one level above it.
         b.links.push_back({"here", "."});
         b.links.push_back({"here/out", ".."});
       },
       "unsafe JRE manifest path (escapes component root)"},
      {[](Build& b) {
         b.links.push_back({"via", "lib"});
         // Writing this file would go through the link into lib. That is still inside the runtime,
         // yet it is refused, because no entry may have a link among its parents.
         b.files["via/evil"] = "x";
       },
       "unsafe JRE manifest path (escapes component root)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.details);
    Build b = java_build();
    row.change(b);
    publish(b);
    auto refused = install();
    ASSERT_FALSE(refused);
    // Gives null when the error is of another kind; the next line then prints the message instead
    // of reading through it.
    const auto* io = refused.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << refused.error().message();
    EXPECT_EQ(io->details, row.details);
    // Not even the staging folder was made, which shows that the checks run before the first
    // write.
    EXPECT_FALSE(fs::exists(dir.path() / "jres"));
    EXPECT_EQ(file_requests(), 0u);
  }
  // Entry paths the rule accepts.
  for (const char* ok : {"a/./b", "a//b", "a/", "bin/java"})
    EXPECT_TRUE(entry_path_is_safe(ok)) << ok;
  // From bin, ".." is the root itself, which counts as inside. The empty target on the next line
  // stands for the link's own folder.
  EXPECT_TRUE(link_target_within_root("/r", "bin/x", ".."));
  EXPECT_TRUE(link_target_within_root("/r", "x", ""));
  EXPECT_FALSE(link_target_within_root("/r", "x", "C:y"));
}

// Unlike the failed update above, no older runtime exists here, so the download error is wrapped
// as jre_unavailable with the original kept as its cause.
TEST_F(InstallTest, FailuresAreClassifiedByWhatIsLeftOnDisk) {
  Build b = java_build();
  publish(b);
  fixture.override_status("/files/17.0.8/lib/modules", 404);
  auto failed = install();
  ASSERT_FALSE(failed);
  // One missing file is enough to stop the install before the swap, so the live folder is not
  // created.
  EXPECT_FALSE(fs::exists(live));
  const Error classified = classify_runtime_failure(failed.error(), "java-runtime-gamma", 17,
                                                    error::JreStage::GameRuntime, root);
  EXPECT_EQ(
      util::dump_compact(error::error_to_ordered(classified)),
      R"({"kind":"jre_unavailable","component":"java-runtime-gamma","major":17,"stage":"game_runtime",)"
      R"("reason":{"kind":"download","cause":{"kind":"network","url":")" +
          fixture.url("/files/17.0.8/lib/modules") +
          R"(","failure":{"kind":"http_status","status":404},"details":"HTTP 404"}}})");

  // The index lists only the gamma component, so this fails at the lookup, before any manifest is
  // fetched.
  auto unknown = install(nullptr, "java-runtime-delta");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(
      util::dump_compact(error::error_to_ordered(classify_runtime_failure(
          unknown.error(), "java-runtime-delta", 21, error::JreStage::InstallerTools, root))),
      R"({"kind":"jre_unavailable","component":"java-runtime-delta","major":21,"stage":"installer_tools",)"
      R"("reason":{"kind":"unknown_component","id":"jre/java-runtime-delta@linux"}})");

  // Calls the overload with a platform key directly, because the install helper is fixed to
  // "linux", the only key in the index.
  auto other_platform =
      install_managed_runtime(root, events, "java-runtime-gamma", nullptr, "mac-os");
  ASSERT_FALSE(other_platform);
  EXPECT_EQ(
      util::dump_compact(error::error_to_ordered(classify_runtime_failure(
          other_platform.error(), "java-runtime-gamma", 17, error::JreStage::GameRuntime, root))),
      R"({"kind":"jre_unavailable","component":"java-runtime-gamma","major":17,"stage":"game_runtime",)"
      R"("reason":{"kind":"unsupported_platform","os":"mac-os","arch":"platform-key"}})");

  // An error that has nothing to do with fetching a runtime keeps its own kind, even though
  // component "x" is not on disk.
  const Error busy = error::variants::InstanceBusy{};
  EXPECT_EQ(classify_runtime_failure(busy, "x", 8, error::JreStage::GameRuntime, root).tag(),
            "instance_busy");
}

TEST_F(InstallTest, AComponentThatIsNoPlainFolderNameIsRefused) {
  // Published under the same odd name so that the catalogue lookup succeeds and the refusal comes
  // from the folder name check, not from an unknown component.
  publish(java_build(), "../escape");
  auto refused = install(nullptr, "../escape");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<error::variants::Io>()->details, "unsafe runtime component name");
}

}  // namespace
}  // namespace quarnel::jre
