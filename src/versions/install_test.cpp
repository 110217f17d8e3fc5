// Installing from the synthetic mirror: the whole pipeline against real files and a real server.
#include <gtest/gtest.h>

#include <mutex>

#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "versions/acquire.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/java_hooks.hpp"
#include "versions/libraries.hpp"
#include "versions/loaders.hpp"
#include "versions/log.hpp"
#include "versions/log_config.hpp"
#include "versions/manifest.hpp"
#include "versions/pipeline.hpp"
#include "versions/progress.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Both helpers pick events out of what the harness recorded, by event name. A test that installs
// several times calls clear() in between, so that events and log lines of an earlier run are not
// counted again.
class Install : public ::testing::Test, protected test::InstallHarness {
 protected:
  std::vector<json> install_events() { return payloads("install-progress"); }
  std::size_t downloads() { return payloads("download-progress").size(); }
};

// Flattens each event to its phase and file counts, so a whole run compares as one ordered list:
// phase libraries with 3 files done of 3 becomes "libraries 3/3". Bytes and labels are left out
// and need checks of their own.
std::vector<std::string> phases(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(fmt::format("{} {}/{}", e["phase"].get<std::string>(), e["files_done"].get<int>(),
                              e["files_total"].get<int>()));
  return out;
}

TEST_F(Install, VanillaVersionInstallsWithTheSpecifiedEventsAndASecondRunDownloadsNothing) {
  auto rows = install_version_files(app, "1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path root = dir.path();
  // The natives jar differs by platform, so both its file name and its expected bytes are chosen
  // from the host the test runs on.
  const auto host = host_platform();
  EXPECT_EQ(read_file(root / "versions/1.20.4/1.20.4.jar"), testing::tiny_client_jar());
  EXPECT_EQ(read_file(root / "libraries/com/example/core/1.0/core-1.0.jar"), m.core_jar);
  EXPECT_EQ(read_file(root / ("libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-" + host.os +
                              "-x64.jar")),
            host.os == "linux" ? m.natives_linux : m.natives_windows);
  EXPECT_FALSE(fs::exists(root / "libraries/ca/weblite")) << "an osx-only library";
  EXPECT_TRUE(fs::exists(root / "assets/indexes/12.json"));

  const auto first = install_events();
  // The list is compared whole, so an extra, lost or reordered event fails here. Libraries go from
  // 0/3 straight to 3/3, while assets report each file and have no 0/3 event.
  EXPECT_EQ(phases(first),
            (std::vector<std::string>{"manifest 0/1", "manifest 1/1", "jre 0/1", "jre 1/1",
                                      "libraries 0/3", "libraries 3/3", "assets 1/3", "assets 2/3",
                                      "assets 3/3", "client 0/1", "client 1/1", "complete 1/1"}));
  for (const auto& e : first) {
    // The key is looked for first because operator[] on a const json must not be given a missing
    // key.
    EXPECT_TRUE(e.contains("current_step") && e["current_step"].is_null());
    EXPECT_EQ(e["version_id"], "1.20.4");
  }
  // Stops the test before the rows are indexed. They follow the order of the work: the version
  // JSON is first and the client jar last.
  ASSERT_GE(rows->size(), 6u);
  EXPECT_EQ((*rows)[0].name, "1.20.4.json");
  EXPECT_TRUE(
      std::holds_alternative<instances::DetailOutcome::Installed>((*rows)[0].outcome.value));
  EXPECT_EQ(rows->back().install_path, "versions/1.20.4/1.20.4.jar");

  // The stored vanilla JSON keeps every served key, sorted, without white space.
  const std::string stored = read_file(root / "versions/1.20.4/1.20.4.json");
  EXPECT_TRUE(stored.starts_with(R"({"arguments":)")) << stored.substr(0, 40);
  EXPECT_NE(stored.find(R"("type":"release")"), std::string::npos);

  // Drops the first run's events, which would otherwise be counted as downloads of the second.
  clear();
  auto again = install_version_files(app, "1.20.4", std::nullopt);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(downloads(), 0u);
  for (const auto& r : *again)
    EXPECT_TRUE(std::holds_alternative<instances::DetailOutcome::Unchanged>(r.outcome.value))
        << r.name;
}

TEST_F(Install, FabricMergesOverItsGameVersionAndChecksItsLoaderAgainstThePublishedSha1) {
  auto rows = install_version_files(app, "fabric-loader-0.15.7-1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path root = dir.path();
  EXPECT_EQ(
      read_file(root / "libraries/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar"),
      m.fabric_loader_jar);
  EXPECT_TRUE(fs::exists(root / "versions/1.20.4/1.20.4.jar"));
  // The client jar belongs to the game version's folder alone; a loader id gets a folder with its
  // JSON but no second copy of the jar.
  EXPECT_FALSE(
      fs::exists(root / "versions/fabric-loader-0.15.7-1.20.4/fabric-loader-0.15.7-1.20.4.jar"));
  auto stored = parse_version_details(
      read_file(root / "versions/fabric-loader-0.15.7-1.20.4/fabric-loader-0.15.7-1.20.4.json"));
  ASSERT_TRUE(stored) << stored.error();
  // The stored record is already merged. It no longer points to a parent, its main class is the
  // loader's, and the asset index and downloads are filled in from 1.20.4.
  EXPECT_FALSE(stored->inherits_from);
  EXPECT_EQ(stored->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(stored->asset_index->id, "12");
  EXPECT_TRUE(stored->downloads);
  EXPECT_EQ(rows->back().name, "1.20.4.jar");
  // Events carry the id that was asked for, even while files of the game version underneath are
  // being fetched.
  for (const auto& e : install_events()) EXPECT_EQ(e["version_id"], "fabric-loader-0.15.7-1.20.4");
}

// The served profile already names hashed, for 1.20.3, so that one is installed as it is and only
// intermediary is added. The second half calls add_mappings_libraries with an empty record, where
// both are missing and both must be added.
TEST_F(Install, QuiltAddsOnlyTheMappingsItsProfileLacks) {
  auto rows = install_version_files(app, "quilt-loader-0.23.1-1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path libs = dir.path() / "libraries";
  EXPECT_EQ(read_file(libs / "org/quiltmc/quilt-loader/0.23.1/quilt-loader-0.23.1.jar"),
            m.quilt_loader_jar);
  EXPECT_EQ(read_file(libs / "net/fabricmc/intermediary/1.20.4/intermediary-1.20.4.jar"),
            m.intermediary_jar);
  EXPECT_TRUE(fs::exists(libs / "org/quiltmc/hashed/1.20.3/hashed-1.20.3.jar"));
  EXPECT_FALSE(fs::exists(libs / "org/quiltmc/hashed/1.20.4")) << "the profile had hashed";
  EXPECT_EQ(rows->back().name, "1.20.4.jar");

  // Each missing coordinate comes from its own project's repository.
  const auto added = [](const VersionDetails& record) {
    // Name and repository are compared as pairs, in the order the libraries were added.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& l : record.libraries) out.emplace_back(l.name, l.url.value_or(""));
    return out;
  };
  auto bare = add_mappings_libraries(VersionDetails{}, "1.20.4", "0.23.1");
  ASSERT_TRUE(bare) << bare.error().debug();
  EXPECT_EQ(added(*bare),
            (std::vector<std::pair<std::string, std::string>>{
                {"org.quiltmc:hashed:1.20.4", "https://maven.quiltmc.org/repository/release/"},
                {"net.fabricmc:intermediary:1.20.4", "https://maven.fabricmc.net/"}}));
  // The game version is the same as above and only the loader version differs, yet the refusal
  // names the game version.
  auto unlisted = add_mappings_libraries(VersionDetails{}, "1.20.4", "0.99.0");
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(error::error_display(unlisted.error()), "quilt does not support Minecraft 1.20.4");
}

// Documents nested 100,000 deep are unreadable answers, not a crash while they are re-encoded.
TEST_F(Install, DeeplyNestedDocumentsAreRefusedAndNothingIsWritten) {
  // One id has no loader prefix and the other is a Fabric id over 1.20.4, so the nested document
  // is met both as a game version's JSON and as a loader's.
  for (const std::string id : {"0.0-nested", "fabric-loader-0.0.1-1.20.4"}) {
    SCOPED_TRACE(id);
    auto record = install_version_json_boxed(app, id);
    ASSERT_FALSE(record);
    const auto* network = record.error().get<error::variants::Network>();
    ASSERT_NE(network, nullptr) << record.error().debug();
    EXPECT_TRUE(network->details.starts_with("parse: recursion limit exceeded at line 1"))
        << network->details;
    // Looks for the folder, not just the JSON in it, so an empty folder left behind would fail
    // too.
    EXPECT_FALSE(fs::exists(dir.path() / "versions" / id));
  }
}

// 1.5.2 names no javaVersion: the runtime is "jre-legacy" and the required major 8.
TEST_F(Install, TheInstancesJavaIsUsedOnlyWhenItCanRunTheGame) {
  using instances::JavaChoice;
  // The first fields say what the replaced hooks answer; chosen and log are what must come out. A
  // row with no chosen path expects the bundled runtime to be installed instead.
  struct Case {
    const char* what;
    std::optional<std::string> instance;  // none: the install_version command
    std::optional<JavaChoice> choice;
    bool unreadable_instance = false;
    bool unreadable_settings = false;
    bool unusable = false;                  // the path does not normalise
    std::optional<std::string> cannot_run;  // the probe's reason
    std::optional<std::string> chosen;      // the chosen-Java row, else the runtime row
    std::string log;                        // the one log line, "" for none
  };
  const auto custom = [](const char* path) { return JavaChoice{JavaChoice::Custom{path}}; };
  const std::nullopt_t none = std::nullopt;
  // The rows are positional: after the choice come unreadable_instance, unreadable_settings and
  // unusable, then the probe's reason, the expected path and the expected log line.
  const Case cases[] = {
      {"no instance, though Settings has a Java for 8", none, none, false, false, false, none, none,
       ""},
      {"a custom Java that runs", "inst", custom("/j/ok"), false, false, false, none, "/real/j/ok",
       ""},
      {"a custom Java too old", "inst", custom("/j/old"), false, false, false, "too old", none,
       "install: the chosen Java /real/j/old cannot run this (too old); installing Quarnel's "
       "Java"},
      {"a custom path that is no Java", "inst", custom("/j/none"), false, false, true, none, none,
       "install: the chosen Java /j/none is not usable (not found); installing Quarnel's Java"},
      {"bundled", "inst", JavaChoice{JavaChoice::Bundled{}}, false, false, false, none, none, ""},
      {"no choice: Settings' Java for 8", "inst", none, false, false, false, none,
       "/real/settings/8", ""},
      {"no choice, Settings unreadable", "inst", none, false, true, false, none, none,
       "install: could not read Quarnel's settings to choose a Java: broken; installing Quarnel's "
       "Java"},
      {"an unreadable instance", "inst", none, true, false, false, none, none,
       "install: cannot read inst (IO error at p: gone); installing Quarnel's Java"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> runtimes;
    // Starts from the hooks now in place, so one that is not replaced below keeps its behaviour.
    JavaHooks hooks = java_hooks();
    // The error built here from p and gone is the one quoted in the last row's log line.
    hooks.load_instance = [&c](core::App&, const std::string&) -> Result<instances::InstanceFile> {
      if (c.unreadable_instance) return error::fail(error::variants::Io{"p", "gone"});
      instances::InstanceFile file;
      file.java = c.choice;
      return file;
    };
    // The entry for 17 comes first on purpose: code that took the first default instead of the one
    // for major 8 would end with /real/settings/17.
    hooks.read_defaults =
        [&c](core::App&) -> tl::expected<std::vector<JavaDefaultRow>, std::string> {
      if (c.unreadable_settings) return tl::unexpected(std::string("broken"));
      return std::vector<JavaDefaultRow>{{17, "/settings/17"}, {8, "/settings/8"}};
    };
    // The /real prefix marks a path that went through this hook. Expecting /real/j/ok shows that
    // the normalised path is the one used, while /j/none in the log shows that the path as typed
    // is named when normalising fails.
    hooks.normalize = [&c](const std::string& path) -> tl::expected<std::string, std::string> {
      if (c.unusable) return tl::unexpected(std::string("not found"));
      return "/real" + path;
    };
    // An empty result means that the Java can run the game; a string is the reason why it cannot.
    hooks.probe = [&c](const std::string&, std::uint32_t major) -> std::optional<std::string> {
      EXPECT_EQ(major, 8u);
      return c.cannot_run;
    };
    // Copied before the hook is replaced, so the wrapper below calls the earlier installer and not
    // itself. The wrapper notes the component and passes the call on.
    const auto runtime = hooks.install_runtime;
    hooks.install_runtime = [&](core::App& a, const std::string& id, const std::string& component,
                                std::atomic<std::uint64_t>& bytes) {
      runtimes.push_back(component);
      return runtime(a, id, component, bytes);
    };
    const JavaHooks previous = replace_java_hooks(hooks);
    clear();
    auto rows = install_version_files(app, "1.5.2", c.instance);
    // Put back before the first assertion, since a failed ASSERT returns from the test at once and
    // would leave hooks in place that refer to this iteration's locals.
    replace_java_hooks(previous);
    ASSERT_TRUE(rows) << rows.error().debug();
    ASSERT_GE(rows->size(), 2u);
    // The Java row comes second, right after the version JSON. Its name is the chosen path itself
    // or the runtime's folder.
    const auto& java_row = (*rows)[1];
    EXPECT_TRUE(
        std::holds_alternative<instances::DetailOutcome::Unchanged>(java_row.outcome.value));
    if (c.chosen) {
      EXPECT_EQ(java_row.name, *c.chosen);
      EXPECT_EQ(java_row.install_path, *c.chosen);
      // A chosen Java must keep the runtime from being installed at all, not merely be listed in
      // its place.
      EXPECT_TRUE(runtimes.empty());
    } else {
      EXPECT_EQ(java_row.name, "runtime/jre-legacy");
      EXPECT_EQ(runtimes, std::vector<std::string>{"jre-legacy"});
    }
    std::vector<std::string> install_lines;
    // Only the install lines are compared, so lines from other steps do not matter, but a second
    // install line would fail the case.
    for (const auto& line : log)
      if (line.starts_with("install: ")) install_lines.push_back(line);
    EXPECT_EQ(install_lines,
              c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

// The installer runs while the version JSON is obtained; its client processors run once the
// record is in place, before the Java runtime and the libraries.
TEST_F(Install, ForgeProcessorsRunBetweenTheVersionJsonAndTheJavaStep) {
  // The NeoForge loader version has a hyphen of its own: neoforge-20.4.80-beta-1.20.4 must come
  // apart as 20.4.80-beta and 1.20.4, which a split at the first hyphen after the family would get
  // wrong.
  struct Case {
    std::string id, loader_version, label;
    bool neoforge;
  } cases[] = {
      {"forge-49.0.3-1.20.4", "49.0.3", "Installing Forge 49.0.3 for 1.20.4", false},
      {"neoforge-20.4.80-beta-1.20.4", "20.4.80-beta",
       "Installing NeoForge 20.4.80-beta for 1.20.4", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> processed;
    ForgeHooks hooks = forge_hooks();
    // Takes the installer's place and returns a child with no more than an id and a main class.
    // The asset index found in the stored record at the end must therefore come from merging over
    // 1.20.4.
    hooks.install = [&c](core::App&, const std::string& mc, const std::string& loader,
                         bool neoforge) -> Result<VersionDetails> {
      EXPECT_EQ(mc, "1.20.4");
      EXPECT_EQ(loader, c.loader_version);
      EXPECT_EQ(neoforge, c.neoforge);
      VersionDetails child;
      // Differs from the requested id to show which one counts where: folder and file are named
      // after the request, while the record keeps this id.
      child.id = "installer's own id";
      child.main_class = "cpw.mods.bootstraplauncher.BootstrapLauncher";
      return child;
    };
    // Writes its arguments into one line for a single comparison; a second call would add a second
    // line and fail.
    hooks.run_processors = [&](core::App& a, const std::string& id, const std::string& loader,
                               const std::string& mc, const std::string& main_class,
                               bool neoforge) -> Result<void> {
      processed.push_back(fmt::format("{} {} {} {} {}", id, loader, mc, main_class, neoforge));
      // Leaves a mark in the event stream, so that the time of the call can be read from the order
      // of events: it is the second forge_install 0/1 below.
      emit_install_phase(a, id, InstallPhase::ForgeInstall, 0, 1);
      return {};
    };
    const ForgeHooks previous = replace_forge_hooks(hooks);
    clear();
    auto rows = install_version_files(app, c.id, std::nullopt);
    replace_forge_hooks(previous);
    ASSERT_TRUE(rows) << rows.error().debug();
    EXPECT_EQ(processed, std::vector<std::string>{fmt::format(
                             "{} {} 1.20.4 cpw.mods.bootstraplauncher.BootstrapLauncher {}", c.id,
                             c.loader_version, c.neoforge)});
    const auto events = install_events();
    auto head = phases(events);
    // Only the events up to the start of the Java step matter. The min keeps resize from filling
    // up a shorter list with empty strings.
    head.resize(std::min<std::size_t>(head.size(), 6));
    EXPECT_EQ(head,
              (std::vector<std::string>{"manifest 0/1", "forge_install 0/1", "forge_install 1/1",
                                        "manifest 1/1", "forge_install 0/1", "jre 0/1"}));
    // Events 1 and 2 enclose the installer's run: the first sets the label and the second, when
    // the run is over, clears it.
    EXPECT_EQ(events[1]["current_step"], c.label);
    EXPECT_TRUE(events[2]["current_step"].is_null());
    EXPECT_EQ(rows->back().install_path, "versions/1.20.4/1.20.4.jar");
    auto stored =
        parse_version_details(read_file(dir.path() / "versions" / c.id / (c.id + ".json")));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->id, "installer's own id");
    EXPECT_EQ(stored->asset_index->id, "12");
  }
}

// A record lacking what a later step needs fails there; what earlier steps placed stays.
TEST_F(Install, ARecordWithoutAssetIndexOrDownloadsFailsAtThatStep) {
  // Both cases also lack type and releaseTime and still get as far as the step under test, so a
  // stored record is accepted without those two.
  json record = m.modern;
  record.erase("type");
  record.erase("releaseTime");
  // assets_done tells how far the run came: without assetIndex the asset step itself fails, while
  // without downloads the assets are in place before the client step fails.
  struct Case {
    std::string id, missing, details;
    bool assets_done;
  } cases[] = {
      {"no-index", "assetIndex", "merged JSON missing assetIndex \u2014 upstream schema change?",
       false},
      {"no-downloads", "downloads", "merged JSON missing downloads \u2014 upstream schema change?",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    json stored = record;
    stored["id"] = c.id;
    stored.erase(c.missing);
    // Written where a finished install leaves its record, so the run starts from this JSON and not
    // from a served one.
    write_file(dir.path() / "versions" / c.id / (c.id + ".json"), stored.dump());
    clear();
    auto rows = install_version_files(app, c.id, std::nullopt);
    ASSERT_FALSE(rows);
    const auto* io = rows.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << rows.error().debug();
    EXPECT_EQ(io->path, "<version_json>");
    EXPECT_EQ(io->details, c.details);
    EXPECT_TRUE(fs::exists(dir.path() / "libraries/com/example/core/1.0/core-1.0.jar"));
    // The cases share one data root, so their order matters. Were no-downloads to run first, its
    // index file would still be there when no-index expects none.
    EXPECT_EQ(fs::exists(dir.path() / "assets/indexes/12.json"), c.assets_done);
    // Neither run may announce the client step, not even the one that fails for want of the
    // client's download.
    for (const auto& e : install_events()) EXPECT_NE(e["phase"], "client");
  }
}

TEST_F(Install, LibrariesWithoutADigestAnywhereAreRefusedAndUnsafePathsNeverWritten) {
  // With no downloads block the library brings no digest, and the repository it names has none to
  // offer either. The failure is a network error and no folder is made for the library.
  Library unchecked;
  unchecked.name = "com.example:unpublished:1.0";
  unchecked.url = m.fabric_base();  // nothing is published there
  auto r = install_libraries(app, std::vector<Library>{unchecked}, "linux", "x64");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tag(), "network");
  EXPECT_FALSE(fs::exists(dir.path() / "libraries/com/example/unpublished"));

  // The error must be of the io kind, which tells a refused path from a request that failed.
  Library escaping;
  escaping.name = "evil";
  escaping.downloads = LibraryDownloads{Artifact{"../../outside.jar", m.manifest_url(), "", 1}, {}};
  auto refused = install_libraries(app, std::vector<Library>{escaping}, "linux", "x64");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "io");
  // Two steps up from the libraries folder is the parent of the data root, so ../../outside.jar
  // would have landed here.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside.jar"));
}

TEST_F(Install, LegacyIndexCopiesSafeNamesOnlyAndUnknownVersionsWriteNothing) {
  auto rows = install_version_files(app, "1.5.2", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  // Versions with a legacy index get their assets copied under their logical names. Two names here
  // lead to the same contents, and both copies must exist.
  const fs::path virt = dir.path() / "assets/virtual/legacy";
  EXPECT_EQ(read_file(virt / "sound/step.ogg"), "legacy sound");
  EXPECT_EQ(read_file(virt / "a/b.png"), "legacy sound");
  // One step up from the legacy folder, where a name starting with ../ would end.
  EXPECT_FALSE(fs::exists(dir.path() / "assets/virtual/escape.txt"));
  EXPECT_FALSE(fs::exists(virt / "rooted.txt"));
  // Each comparison adds 0 or 1, so this counts the matching log lines; the index is expected to
  // yield three refused names.
  std::size_t skipped = 0;
  for (const auto& line : log)
    skipped += line.starts_with("assets: skipping unsafe logical asset path \"");
  EXPECT_EQ(skipped, 3u);

  auto unknown = install_version_files(app, "9.9.9", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error::error_display(unknown.error()), "Version 9.9.9 not found in manifest");
  EXPECT_FALSE(fs::exists(dir.path() / "versions/9.9.9"));
  // An id that is not one plain folder name ends as an io error and not as an unknown version, so
  // it is told apart from the case above.
  auto outside = install_version_files(app, "../1.20.4", std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().tag(), "io");
}

// The planted text is well-formed JSON but lacks mainClass, so it is the reading of the record
// that fails and not the syntax. One log line explains the removal, and the main class shows that
// the record was built anew.
TEST_F(Install, ACorruptStoredJsonIsLoggedRemovedAndRebuilt) {
  write_file(dir.path() / "versions/1.5.2/1.5.2.json", R"({"id":"1.5.2","libraries":[]})");
  auto record = install_version_json_boxed(app, "1.5.2");
  ASSERT_TRUE(record) << record.error().debug();
  EXPECT_EQ(record->main_class, "net.minecraft.launchwrapper.Launch");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("versions: cached ")) << log[0];
  EXPECT_NE(log[0].find("missing field `mainClass`"), std::string::npos) << log[0];
}

TEST_F(Install, TheLogConfigurationLandsVerifiedAndIsFetchedAgainOnlyWhenDamaged) {
  const fs::path file = dir.path() / "assets/log_configs/client-1.7.xml";
  // Finds the configuration's row by its install path and returns a copy, or none when the install
  // reported no such row.
  const auto config_row = [](const std::vector<instances::TaskDetail>& rows) {
    for (const auto& r : rows)
      if (r.install_path == "assets/log_configs/client-1.7.xml") return std::optional(r);
    return std::optional<instances::TaskDetail>();
  };
  const auto installed = [](const instances::TaskDetail& r) {
    return std::holds_alternative<instances::DetailOutcome::Installed>(r.outcome.value);
  };
  auto rows = install_version_files(app, "1.7.10", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  ASSERT_TRUE(config_row(*rows));
  EXPECT_TRUE(installed(*config_row(*rows)));
  EXPECT_EQ(testing::sha1_hex(read_file(file)), m.log_config["file"]["sha1"]);

  // Intact: not asked for again. Damaged, even at the same length: fetched again.
  const std::size_t asked = m.fixture().request_count(m.log_config_path);
  rows = install_version_files(app, "1.7.10", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_FALSE(installed(*config_row(*rows)));
  EXPECT_EQ(m.fixture().request_count(m.log_config_path), asked);
  std::string damaged = read_file(file);
  // Changes one byte and keeps the length, so a check of the size alone would let the file pass.
  damaged[0] = 'X';
  write_file(file, damaged);
  rows = install_version_files(app, "1.7.10", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_TRUE(installed(*config_row(*rows)));
  EXPECT_EQ(testing::sha1_hex(read_file(file)), m.log_config["file"]["sha1"]);

  // Missing and not to be had: the install fails and leaves nothing in its place.
  fs::remove(file);
  m.fixture().override_status(m.log_config_path, 503);
  auto refused = install_version_files(app, "1.7.10", std::nullopt);
  // Lifted before the checks further down, which use the same URL; otherwise their refusals could
  // come from the 503 and not from their own rule.
  m.fixture().clear_faults(m.log_config_path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "network");
  EXPECT_FALSE(fs::exists(file));

  // A loader record stored before configurations were kept takes its game version's.
  VersionDetails loader;
  // The record has no logging of its own, so what is found must come from the 1.7.10 JSON that the
  // installs above left in the versions folder.
  loader.id = "fabric-loader-0.15.7-1.7.10";
  const auto inherited =
      version_logging(dir.path() / "versions", loader, "fabric-loader-0.15.7-1.7.10");
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->file.id, "client-1.7.xml");
  EXPECT_EQ(inherited->argument, "-Dlog4j.configurationFile=${path}");
  // The same record under a plain game version id gives nothing, since such an id has no game
  // version beneath it to take the configuration from.
  EXPECT_FALSE(version_logging(dir.path() / "versions", loader, "1.7.10"));

  // A configuration that cannot be checked or that names a file elsewhere is never placed.
  LoggingFile unchecked{"client.xml", "", 1, m.fixture().url(m.log_config_path)};
  auto no_digest = ensure_log_config(hub, dir.path() / "assets", unchecked);
  ASSERT_FALSE(no_digest);
  EXPECT_EQ(no_digest.error().tag(), "io");
  // Digest, size and URL are all the right ones, which leaves the name as the only reason to
  // refuse. From log_configs, ../escape.xml would be assets/escape.xml.
  LoggingFile escaping{"../escape.xml", m.log_config["file"]["sha1"].get<std::string>(),
                       m.log_config["file"]["size"].get<std::uint64_t>(),
                       m.fixture().url(m.log_config_path)};
  ASSERT_FALSE(ensure_log_config(hub, dir.path() / "assets", escaping));
  EXPECT_FALSE(fs::exists(dir.path() / "assets/escape.xml"));
}

// A body longer than the configuration's published size, announced or endless, is refused
// before more than that size is read, as is a shorter one; nothing is left in its place.
TEST_F(Install, TheLogConfigurationsDownloadStopsAtItsPublishedSize) {
  // These 30 bytes are what the record publishes. An overlong body starts with exactly this text
  // and goes on with blocks of x, so its beginning gives no sign that it is wrong.
  const std::string text = "<Configuration status=\"WARN\"/>";
  const std::string block(64 * 1024, 'x');
  // Written on the server's threads and read by the test, hence atomics.
  struct Served {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> ended{false};
  };
  // Registers a body of the given length at the path. With an announced size the client can tell
  // from the headers; without one the body comes in chunks, and only counting what arrives reveals
  // its length.
  const auto serve = [&](const std::string& path, std::optional<std::uint64_t> announced,
                         std::uint64_t length, Served& served) {
    m.fixture().on("GET", path, [&, announced, length](const httplib::Request&,
                                                       httplib::Response& res) {
      // Sends one piece for each call and ends the body once offset reaches length. For the
      // shorter row the first piece is cut from 30 bytes to 29, and the next call, at offset 29,
      // finishes.
      const auto provide = [&, length](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= length) {
          sink.done();
          return true;
        }
        std::string_view piece = offset == 0 ? std::string_view(text) : std::string_view(block);
        piece = piece.substr(0, std::min<std::uint64_t>(piece.size(), length - offset));
        // Counted before the write, so a piece the client no longer takes is included.
        served.sent += piece.size();
        return sink.write(piece.data(), piece.size());
      };
      // The server calls this when it is done with the response, whether the transfer succeeded or
      // broke off.
      const auto release = [&served](bool) { served.ended = true; };
      if (announced) {
        res.set_content_provider(
            *announced, "application/xml",
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              return provide(offset, sink);
            },
            release);
      } else {
        res.set_chunked_content_provider("application/xml", provide, release);
      }
    });
  };
  constexpr std::uint64_t kHuge = 200u << 20;
  const struct {
    const char* name;
    std::optional<std::uint64_t> announced;
    std::uint64_t length;
  } rows[] = {
      {"200 MiB announced", kHuge, kHuge},
      {"endless", std::nullopt, UINT64_MAX},
      {"shorter", std::nullopt, text.size() - 1},
  };
  const fs::path folder = dir.path() / "assets/log_configs";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Served served;
    // The row is a reference into the array, so the subtraction gives its index: sized-0.xml to
    // sized-2.xml, one path for each case.
    const std::string path = fmt::format("/log_configs/sized-{}.xml", &row - rows);
    serve(path, row.announced, row.length, served);
    const LoggingFile file{"sized.xml", testing::sha1_hex(text), text.size(),
                           m.fixture().url(path)};
    auto r = ensure_log_config(hub, dir.path() / "assets", file);
    ASSERT_FALSE(r);
    const auto* io = r.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << r.error().debug();
    EXPECT_EQ(io->details,
              fmt::format("the answer is not {} bytes long as published", text.size()));
    // The handler writes to served, a local of this iteration, so the response must be over before
    // the loop goes on. The wait also makes the count below final.
    ASSERT_TRUE(testing::wait_until([&] { return served.ended.load(); }));
    // Sockets buffer data the client never reads, so the server may send well over 30 bytes. The
    // bound of 64 MiB allows for that and is still far below the 200 MiB on offer.
    EXPECT_LT(served.sent, 64u << 20) << "the connection was dropped at the published size";
    // A partial download left under another name would fail this too. The folder itself must
    // exist, since is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(folder));
  }

  // A configuration is a few KiB: one published past 1 MiB is refused before any request, one of
  // 1 MiB is kept.
  const std::string mib(1u << 20, 'x');
  m.fixture().serve_bytes("/log_configs/big.xml", mib);
  // 1048577 is the smallest size past the limit; 2^63 would turn negative in a signed 64-bit
  // number and so slip under a signed comparison.
  for (const std::uint64_t published : {(1ull << 20) + 1, 1ull << 63}) {
    SCOPED_TRACE(published);
    const LoggingFile file{"big.xml", testing::sha1_hex(mib), published,
                           m.fixture().url("/log_configs/big.xml")};
    auto r = ensure_log_config(hub, dir.path() / "assets", file);
    ASSERT_FALSE(r);
    const auto* io = r.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << r.error().debug();
    EXPECT_EQ(io->details, fmt::format("the log configuration big.xml is published at {} bytes, "
                                       "more than 1048576", published));
    // The server would have answered with a full body, so a count of zero shows that the published
    // size alone decided.
    EXPECT_EQ(m.fixture().request_count("/log_configs/big.xml"), 0u);
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // Exactly 1048576 bytes: the limit itself is still allowed.
  const LoggingFile kept{"big.xml", testing::sha1_hex(mib), mib.size(),
                         m.fixture().url("/log_configs/big.xml")};
  ASSERT_TRUE(ensure_log_config(hub, dir.path() / "assets", kept));
  EXPECT_EQ(read_file(folder / "big.xml"), mib);
}

// The same version is installed twice. Without an instance there is no game folder to copy into,
// so resources must not appear; naming inst makes the copy.
TEST_F(Install, APre16IndexIsCopiedIntoTheInstancesGameFolder) {
  const fs::path game = dir.path() / "instances/inst/.minecraft";
  auto rows = install_version_files(app, "1.4.7", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_FALSE(fs::exists(game / "resources"));
  rows = install_version_files(app, "1.4.7", "inst");
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_EQ(read_file(game / "resources/sound/pre.ogg"), "pre-1.6 sound");
  // One step up from resources, where an unsafe name would have put its file.
  EXPECT_FALSE(fs::exists(game / "escape.ogg"));
  // The default-made iterator is the end, so this counts every entry below the game folder,
  // folders included. A stray file at any depth would raise the count above 3.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(game), {}), 3)
      << "resources, resources/sound and the one safe copy";
}

}  // namespace
}  // namespace quarnel::versions
