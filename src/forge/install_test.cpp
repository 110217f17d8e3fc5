// Forge and NeoForge installs against a fixture Maven: real installers built here, a processor
// compiled from a few lines of Java and run on the real JVM, the official mappings served by the
// game mirror.
#include "forge/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "forge/build_list.hpp"
#include "forge/installer.hpp"
#include "forge/installer_files.hpp"
#include "forge/processors.hpp"
#include "jre/install.hpp"
#include "process/game_registry.hpp"
#include "support/build_cache.hpp"
#include "support/http_fixture.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/pipeline.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::forge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::sha1_hex;

// Writes the entries to a real archive in a temporary folder and returns its bytes, so tests can
// serve or unpack them as strings. Any libzip failure throws, which fails the calling test at once
// instead of passing a half-built archive on.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "out.zip";
  int code = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& [name, bytes] : entries) {
    // With 0 as the last argument libzip neither frees nor copies the buffer and reads it only in
    // zip_close. The strings in `entries` must therefore stay alive and unchanged until then, and
    // adding a temporary string here would leave a dangling pointer.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add " + name);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  // The bytes are read into the return value before `dir` is destroyed.
  return testing::read_file(file);
}

// A reinstall leaves a maven-tree file that already holds the installer's bytes as it is and
// writes every other one again: damaged in place, or a link standing where the file belongs.
TEST(ForgeMavenTree, RewritesOnlyFilesThatDiffer) {
  const std::string bytes = "processor jar bytes";
  const std::string installer = make_zip({{"maven/com/example/p/1.0/p-1.0.jar", bytes}});
  // Uses lstat, not stat, so a link answers its own inode number and not that of the file it
  // points to. A path that can't be examined answers 0.
  const auto inode = [](const fs::path& f) {
    struct stat st {};
    return ::lstat(f.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  // One way of changing an extracted file between two extractions; `kept` says whether the second
  // one must leave the very same inode in place.
  struct Case {
    const char* name;
    void (*change)(const fs::path& file);
    bool kept;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"damaged in place",
       [](const fs::path& f) {
         // Opening for both input and output doesn't truncate, so only the first byte changes,
         // from p to X. The file keeps its 19 bytes and its inode, and a check by size alone would
         // take it for current.
         std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
         out.write("X", 1);
       },
       false},
      {"longer", [](const fs::path& f) { testing::write_file(f, "processor jar bytes and more"); },
       false},
      {"a link to the same bytes",
       [](const fs::path& f) {
         // Reading through the link yields the right bytes, so a comparison that follows links
         // would find nothing to do. The case passes only if the entry itself has to be a regular
         // file.
         fs::rename(f, f.string() + ".elsewhere");
         fs::create_symlink(f.string() + ".elsewhere", f);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    const fs::path file = root.path() / "com/example/p/1.0/p-1.0.jar";
    ASSERT_TRUE(extract_maven_tree(installer, root.path()));
    c.change(file);
    const auto before = inode(file);
    ASSERT_TRUE(extract_maven_tree(installer, root.path()));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(testing::read_file(file), bytes);
    // The inode tells a kept file from a rewritten one even where the bytes agree. Writing the
    // right bytes into the damaged file would keep its number and fail here, so a rewrite has to
    // put a new file in its place.
    EXPECT_EQ(inode(file) == before, c.kept);
  }
}

// Reads the client jar and a data file, writes data + client to its output and counts its runs.
const std::string& processor_jar() {
  // Running javac is slow, so the jar is built on first use and its bytes are shared by the later
  // tests of the process.
  static std::once_flag once;
  static std::string jar;
  std::call_once(once, [] {
    // Main reads its arguments by position: a[1], a[3], a[5] and a[7] are the values behind
    // --client, --data, --output and --runs. The argument list in modern() has to keep that order.
    // The line appended to the runs file is what runs() counts later.
    const fs::path dir = testing::built_folder(
        {{"Main.java",
          "import java.nio.file.*;\n"
          "public class Main {\n"
          "  public static void main(String[] a) throws Exception {\n"
          "    byte[] c = Files.readAllBytes(Path.of(a[1]));\n"
          "    byte[] d = Files.readAllBytes(Path.of(a[3]));\n"
          "    Path out = Path.of(a[5]);\n"
          "    Files.createDirectories(out.getParent());\n"
          "    byte[] o = new byte[d.length + c.length];\n"
          "    System.arraycopy(d, 0, o, 0, d.length);\n"
          "    System.arraycopy(c, 0, o, d.length, c.length);\n"
          "    Files.write(out, o);\n"
          "    Files.writeString(Path.of(a[7]), \"run\\n\", StandardOpenOption.CREATE,\n"
          "        StandardOpenOption.APPEND);\n"
          "  }\n"
          "}\n"}},
        "javac -d classes Main.java && jar cfe proc.jar Main -C classes .");
    jar = testing::read_file(dir / "proc.jar");
  });
  return jar;
}

constexpr const char* kMappings =
    "# official\nnet.minecraft.Foo -> a:\n    int count -> b\n    1:2:void tick(int) -> c\n";
// What kMappings must become: the dots of the class name turn into slashes, the field line loses
// its type, and the method loses its line range 1:2 and gets a descriptor, so `void tick(int)` is
// written as `tick (I)V`. modern() uses the digest of this text as the expected output digest, so
// a change in kMappings needs the matching change here.
constexpr const char* kConvertedMappings = "net/minecraft/Foo a\n\tcount b\n\ttick (I)V c\n";

// Vanilla 1.20.1 with published client mappings, added to the shared mirror once.
void add_vanilla_1_20_1(testing::GameMirror& m) {
  static std::once_flag once;
  std::call_once(once, [&m] {
    json doc = m.modern;
    doc["id"] = "1.20.1";
    const std::string sha = sha1_hex(kMappings);
    const json served = m.serve_file("/v1/objects/" + sha + "/client.txt", kMappings);
    // The address names the real host, which the host map set in SetUp sends to the mirror. The
    // path is the same one that serve_file published above, and the digest and size describe the
    // served bytes.
    doc["downloads"]["client_mappings"] = {
        {"url", "https://piston-data.mojang.com/v1/objects/" + sha + "/client.txt"},
        {"sha1", sha},
        {"size", served["size"]}};
    m.add_version(doc, "release", "2023-06-12T13:25:51+00:00");
    m.publish_manifest();
  });
}

// The parts build() turns into an installer archive. Tests take one from modern() and alter it
// before building, which is how each broken variant differs from a working installer in one
// respect.
struct Installer {
  json profile;
  std::vector<std::pair<std::string, std::string>> extra;  // more entries
  // Off for legacy installers, which carry their version record inside the profile under
  // versionInfo.
  bool with_version_json = true;
};

// Runs installs against a game mirror in `h` and a separate Maven server in `maven`, with
// environment overrides pointing the metadata, promotions and installer addresses at the latter. A
// test usually passes modern() through build() and publish(), installs, and then inspects the
// files below the data root and the count from runs().
class ForgeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    add_vanilla_1_20_1(h.m);
    install_forge_hooks();
    // The list cache outlives a single test. Without clearing it, a listing left by an earlier
    // test would answer here, and the request counts and the check for a not yet known full id
    // would depend on test order.
    build_list_cache().clear();
    // Cuts the manifest address before "/mc/game", which leaves the root of the mirror. The
    // mappings are served from that root, under /v1/objects.
    const std::string mirror_base =
        h.m.manifest_url().substr(0, h.m.manifest_url().find("/mc/game"));
    // Extends the harness's own host map instead of replacing it, since the other game hosts must
    // still reach the mirror.
    map.emplace(network::kTestHostMapVar,
                h.m.host_map() + ",piston-data.mojang.com=" + mirror_base);
    // Quarnel's own runtime for the tools is the real JVM here.
    const fs::path java = jre::managed_java_path(h.app.data_root(), "java-runtime-gamma");
    fs::create_directories(java.parent_path());
    // The managed runtime's path becomes a link to the system's Java, so the processors run
    // without a runtime download. fs::canonical throws when /usr/bin/java is absent, so these
    // tests need a Java installed there.
    fs::create_symlink(fs::canonical("/usr/bin/java"), java);
    serve_metadata();
  }
  // Puts back the hooks that were read when the fixture was constructed, before SetUp replaced
  // them, so tests outside this fixture don't see Forge's.
  void TearDown() override { versions::replace_forge_hooks(previous_hooks); }

  void serve_metadata() {
    // The builds are listed out of order on purpose: compared as text 47.2.0 would come after
    // 47.10.1, while compared by number 47.10.1 is the newest. The 1.7.10 entry repeats the game
    // version at its end, so its full id can't be rebuilt from game and build version alone.
    maven.serve_text("/forge/maven-metadata.xml",
                     "<metadata><versioning><versions><version>1.20.1-47.1.0</version>"
                     "<version>1.20.1-47.10.1</version><version>1.20.1-47.2.0</version>"
                     "<version>1.19.4-45.0.0</version><version>1.7.10-10.13.4.1614-1.7.10"
                     "</version></versions></versioning></metadata>",
                     "application/xml");
    maven.serve_json("/forge/promotions_slim.json",
                     {{"promos", {{"1.20.1-latest", "47.2.0"}, {"1.20.1-recommended", "47.1.0"}}}});
    // Only the two 20.1.x entries belong to 1.20.1. The others, among them one that is no version
    // number at all, have to be left out of its list without making the listing fail.
    maven.serve_text("/neoforge/maven-metadata.xml",
                     "<metadata><versioning><versions><version>20.1.5</version>"
                     "<version>20.1.9-beta</version><version>21.1.77</version>"
                     "<version>0.25w14craftmine.3-beta</version><version>weird</version>"
                     "</versions></versioning></metadata>",
                     "application/xml");
  }

  std::string modern_data() const { return "processor data"; }
  // Data first, then client, the same order in which the Java processor copies them. The expected
  // digest in the profile is taken from this string.
  std::string patched_bytes() const { return modern_data() + testing::tiny_client_jar(); }

  // A modern installer: the mappings task, the Java processor, and a server-only processor whose
  // jar does not even exist.
  Installer modern(const std::string& mc, const std::string& fv) {
    const std::string patched_coord = "net.minecraftforge:forge:" + mc + "-" + fv + ":client";
    Installer out;
    // The data values come in three forms: brackets hold a library coordinate that stands for its
    // path, single quotes hold a literal, and a leading slash names an entry of the installer.
    // PATCHED_SHA is given in upper case, so the output check must ignore case. The third
    // processor is limited to the server side and would fail if a client install tried to run it.
    out.profile = {
        {"spec", 1},
        {"profile", "forge"},
        {"version", mc + "-forge-" + fv},
        {"minecraft", mc},
        {"data",
         {{"MAPPINGS",
           {{"client", "[net.minecraft:client:" + mc + ":mappings@txt]"}, {"server", ""}}},
          {"MAPPINGS_SHA", {{"client", "'" + sha1_hex(kConvertedMappings) + "'"}, {"server", ""}}},
          {"DATAFILE", {{"client", "/data/client.lzma"}, {"server", "/data/server.lzma"}}},
          {"PATCHED", {{"client", "[" + patched_coord + "]"}, {"server", ""}}},
          {"PATCHED_SHA",
           {{"client", "'" + util_upper(sha1_hex(patched_bytes())) + "'"}, {"server", ""}}}}},
        {"processors", json::array({{{"jar", "net.minecraftforge:installertools:1.3.0"},
                                     {"classpath", json::array()},
                                     {"args",
                                      {"--task", "DOWNLOAD_MOJMAPS", "--version", mc, "--side",
                                       "{SIDE}", "--output", "{MAPPINGS}", "--sanitize"}},
                                     {"outputs", {{"{MAPPINGS}", "{MAPPINGS_SHA}"}}}},
                                    {{"jar", "com.example:proc:1.0"},
                                     {"classpath", {"com.example:helper:1.0"}},
                                     {"args",
                                      {"--client", "{MINECRAFT_JAR}", "--data", "{DATAFILE}",
                                       "--output", "{PATCHED}", "--runs", "{ROOT}/runs.txt"}},
                                     {"outputs", {{"{PATCHED}", "{PATCHED_SHA}"}}}},
                                    {{"jar", "com.example:never:1.0"},
                                     {"sides", {"server"}},
                                     {"args", {"--anything"}},
                                     {"outputs", {{"[com.example:server-out:1.0]", "'00'"}}}}})},
        {"libraries",
         json::array({{{"name", "com.example:helper:1.0"},
                       {"downloads",
                        {{"artifact",
                          h.m.artifact("com/example/helper/1.0/helper-1.0.jar", "helper")}}}}})}};
    // The installertools entry is plain text that no JVM can run, so an install succeeds only if
    // the DOWNLOAD_MOJMAPS task is carried out without starting that jar. The data file must stay
    // the first entry, because FailingProcessorReportsItsStreams removes it by position.
    out.extra = {
        {"data/client.lzma", modern_data()},
        {"maven/com/example/proc/1.0/proc-1.0.jar", processor_jar()},
        {"maven/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar", "tools"}};
    return out;
  }

  static std::string util_upper(std::string s) {
    // The cast matters because std::toupper is undefined for negative values, which a plain char
    // can hold.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  // Puts the profile, the optional version.json and the extra entries into one archive. The
  // version record has an empty library list, so what ends up in the libraries folder for Forge
  // comes from the profile and the archive.
  std::string build(const Installer& installer, const std::string& mc, const std::string& fv) {
    std::vector<std::pair<std::string, std::string>> entries{
        {"install_profile.json", installer.profile.dump()}};
    if (installer.with_version_json)
      entries.push_back({"version.json", json{{"id", mc + "-forge-" + fv},
                                              {"inheritsFrom", mc},
                                              {"mainClass", "cpw.mods.bootstraplauncher.Main"},
                                              {"libraries", json::array()}}
                                             .dump()});
    entries.insert(entries.end(), installer.extra.begin(), installer.extra.end());
    return make_zip(entries);
  }

  // Publishes the installer under the Forge (or NeoForge) override base with `sidecar` beside
  // it; a null sidecar is not published.
  std::string publish(const std::string& jar, const std::string& mc, const std::string& fv,
                      std::optional<std::string> sidecar = std::string("ok"),
                      const std::string& base = "/installers") {
    // The file name starts with "forge-" for NeoForge too, as installer_url builds it that way
    // under an override base; only `base` tells the two flavors apart.
    const std::string path = base + "/forge-" + mc + "-" + fv + "-installer.jar";
    maven.serve_bytes(path, jar);
    // "ok" stands for the real digest of `jar`; any other text is served as it is, so that tests
    // can publish malformed or wrong digests.
    if (sidecar && *sidecar == "ok") sidecar = sha1_hex(jar);
    if (sidecar) maven.serve_text(path + ".sha1", *sidecar);
    return path;
  }

  fs::path libraries() const { return h.app.data_root().libraries_dir(); }
  fs::path cached(const std::string& mc, const std::string& fv) const {
    return h.app.data_root().app_dir() / "forge" / "installers" / (mc + "-" + fv + ".jar");
  }
  // Where the coordinate in modern() leads: net.minecraftforge:forge:1.20.1-47.1.0:client becomes
  // net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-client.jar.
  fs::path patched_path(const std::string& mc, const std::string& fv) const {
    const std::string v = mc + "-" + fv;
    return libraries() / "net/minecraftforge/forge" / v / ("forge-" + v + "-client.jar");
  }
  fs::path mappings_path(const std::string& mc) const {
    return libraries() / "net/minecraft/client" / mc / ("client-" + mc + "-mappings.txt");
  }
  // Counts the lines the Java processor appended to {ROOT}/runs.txt, one for each start that got
  // as far as writing its output. No file means it never got there, which is 0. Runs whose output
  // is later discarded still count.
  std::size_t runs(const std::string& mc, const std::string& fv) const {
    const fs::path file =
        h.app.data_root().app_dir() / "forge" / "cache" / (mc + "-" + fv) / "runs.txt";
    if (!fs::exists(file)) return 0;
    const std::string text = testing::read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  versions::test::InstallHarness h;
  // Must be declared before the overrides below, since members are initialized in order of
  // declaration and those ask it for addresses.
  testing::HttpFixture maven;
  versions::ForgeHooks previous_hooks = versions::forge_hooks();
  // Optional because its value needs the mirror's address and is only set in SetUp.
  std::optional<network::test::ScopedEnv> map;
  network::test::ScopedEnv meta{kForgeMetaVar, maven.url("/forge")};
  network::test::ScopedEnv promos{kForgePromotionsVar, maven.url("/forge")};
  network::test::ScopedEnv neo_meta{kNeoForgeMetaVar, maven.url("/neoforge")};
  // The trailing slash is deliberate: installer_url has to strip it, or the request would go to
  // "/installers//forge-..." and miss the published path.
  network::test::ScopedEnv installers{kForgeInstallerVar, maven.url("/installers/")};
  network::test::ScopedEnv neo_installers{kNeoForgeInstallerVar, maven.url("/neo-installers")};
};

TEST_F(ForgeInstall, ListsBuildsNewestFirstWithTheRecommendedOneMarked) {
  auto forge = versions::forge_hooks().list_versions("1.20.1", false);
  ASSERT_TRUE(forge) << forge.error().message();
  EXPECT_EQ(*forge, (std::vector<versions::LoaderVersion>{
                        {"47.10.1", false, 0}, {"47.2.0", false, 0}, {"47.1.0", true, 0}}));
  // The 1.20.1 listing above has already loaded the metadata, yet the 1.7.10 id is unknown until
  // that game version is listed itself.
  EXPECT_EQ(cached_full_version_id(ForgeFlavor::Forge, "1.7.10", "10.13.4.1614"), std::nullopt);
  ASSERT_TRUE(list_forge_versions("1.7.10", ForgeFlavor::Forge));
  EXPECT_EQ(cached_full_version_id(ForgeFlavor::Forge, "1.7.10", "10.13.4.1614"),
            "1.7.10-10.13.4.1614-1.7.10");
  // A second listing within five minutes asks nothing; an unreachable promotions file is no
  // failure.
  const auto asked = maven.request_count("/forge/maven-metadata.xml");
  ASSERT_TRUE(list_forge_versions("1.20.1", ForgeFlavor::Forge));
  EXPECT_EQ(maven.request_count("/forge/maven-metadata.xml"), asked);

  auto neo = list_forge_versions("1.20.1", ForgeFlavor::NeoForge);
  ASSERT_TRUE(neo) << neo.error().message();
  // The beta is newer and comes first, but the mark goes to 20.1.5, the newest build that isn't a
  // beta.
  EXPECT_EQ(*neo,
            (std::vector<versions::LoaderVersion>{{"20.1.9-beta", false, 0}, {"20.1.5", true, 0}}));
  auto snapshot = list_forge_versions("25w14craftmine", ForgeFlavor::NeoForge);
  ASSERT_FALSE(snapshot);
  EXPECT_TRUE(snapshot.error().get<error::variants::LoaderBuildsNotOffered>());

  // The cache has to be cleared after the fault is set, or the earlier 1.20.1 list would answer
  // and the failing promotions request would never be made. Without promotions the mark moves from
  // 47.1.0 to the first row, 47.10.1.
  maven.override_status("/forge/promotions_slim.json", 500);
  build_list_cache().clear();
  auto without = list_forge_versions("1.20.1", ForgeFlavor::Forge);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->at(0).stable);  // the newest release
}

TEST_F(ForgeInstall, ModernBuildInstallsIntoTheVersionsFolderAndRerunSkipsCurrentOutputs) {
  const std::string mc = "1.20.1", fv = "47.1.0";
  publish(build(modern(mc, fv), mc, fv), mc, fv);
  // Goes through the version installer, not install_forge, so the installed hooks, the record
  // written to the versions folder and the processor step are covered together.
  auto rows = versions::install_version_files(h.app, "forge-47.1.0-1.20.1", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().message();

  EXPECT_EQ(testing::read_file(patched_path(mc, fv)), patched_bytes());
  EXPECT_EQ(testing::read_file(mappings_path(mc)), kConvertedMappings);
  // The downloaded official mappings must not be left beside the converted file.
  EXPECT_FALSE(fs::exists(mappings_path(mc).string() + ".proguard.part"));
  EXPECT_EQ(runs(mc, fv), 1u);
  EXPECT_TRUE(fs::exists(h.app.data_root().versions_dir() / "forge-47.1.0-1.20.1" /
                         "forge-47.1.0-1.20.1.json"));
  EXPECT_EQ(testing::read_file(cached(mc, fv)).substr(0, 2), "PK");
  EXPECT_FALSE(fs::exists(libraries() / "com/example/server-out"));
  EXPECT_EQ(processor_runs_in_flight(), 0u);

  // Again: the outputs are current, nothing runs, and the damaged patched jar of a third run is
  // rebuilt.
  const std::size_t installer_requests =
      maven.request_count("/installers/forge-1.20.1-47.1.0-installer.jar");
  // Calls the processor step by itself. Both outputs still match the digests in the profile, so
  // the run count stays at 1. Only requests for the installer jar are compared, since a cached
  // copy may still have its digest file requested.
  ASSERT_TRUE(run_forge_processors(h.app, {"forge-47.1.0-1.20.1", ForgeFlavor::Forge, fv, mc},
                                   "cpw.mods.bootstraplauncher.Main"));
  EXPECT_EQ(runs(mc, fv), 1u);
  EXPECT_EQ(maven.request_count("/installers/forge-1.20.1-47.1.0-installer.jar"),
            installer_requests);
  // Changing the output alone is enough to make its processor run again, because outputs are
  // judged by digest and not by existence.
  testing::write_file(patched_path(mc, fv), "damaged");
  ASSERT_TRUE(run_forge_processors(h.app, {"forge-47.1.0-1.20.1", ForgeFlavor::Forge, fv, mc},
                                   "cpw.mods.bootstraplauncher.Main"));
  EXPECT_EQ(runs(mc, fv), 2u);
  EXPECT_EQ(testing::read_file(patched_path(mc, fv)), patched_bytes());
}

// The client jar's check runs beside the first processor: a jar damaged in place (same size) is
// fetched again and what read it is built again from the fresh one.
TEST_F(ForgeInstall, DamagedClientJarIsFetchedAgainAndTheProcessorRunsOverTheFreshOne) {
  const std::string mc = "1.20.1", fv = "47.1.0";
  publish(build(modern(mc, fv), mc, fv), mc, fv);
  ASSERT_TRUE(install_forge(h.app, ForgeFlavor::Forge, mc, fv));
  const std::size_t before = runs(mc, fv);
  const fs::path client = h.app.data_root().versions_dir() / mc / (mc + ".jar");
  std::string damaged = testing::read_file(client);
  ASSERT_EQ(damaged, testing::tiny_client_jar());
  // Flipping bits with a nonzero mask always changes the byte, and the size stays the same, so
  // only a digest check can notice the damage.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  testing::write_file(client, damaged);
  // Without this the patched jar would still match its digest, no processor would run, and nothing
  // would read the damaged client jar.
  fs::remove(patched_path(mc, fv));

  auto again = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(testing::read_file(client), testing::tiny_client_jar());
  EXPECT_EQ(testing::read_file(patched_path(mc, fv)), patched_bytes());
  EXPECT_EQ(runs(mc, fv), before + 2);  // the run over the damaged jar was thrown away
  EXPECT_EQ(processor_runs_in_flight(), 0u);
}

TEST_F(ForgeInstall, NeoForgeBuildInstallsWithoutAskingForMetadata) {
  const std::string mc = "1.20.1", fv = "20.1.5";
  // The override base differs from Forge's, so a NeoForge install that asked the Forge address
  // would find nothing there.
  publish(build(modern(mc, fv), mc, fv), mc, fv, std::string("ok"), "/neo-installers");
  auto rows = versions::install_version_files(h.app, "neoforge-20.1.5-1.20.1", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().message();
  const auto record = versions::parse_version_details(testing::read_file(
      h.app.data_root().versions_dir() / "neoforge-20.1.5-1.20.1" / "neoforge-20.1.5-1.20.1.json"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->main_class, "cpw.mods.bootstraplauncher.Main");
  EXPECT_EQ(testing::read_file(patched_path(mc, fv)), patched_bytes());
  EXPECT_EQ(runs(mc, fv), 1u);
  // The check against the list of builds is made for Forge only; a NeoForge installer address
  // needs nothing from the metadata.
  EXPECT_EQ(maven.request_count("/neoforge/maven-metadata.xml"), 0u);
}

TEST_F(ForgeInstall, ProcessorsWaitForNoGame) {
  const std::string mc = "1.20.1", fv = "47.2.0";
  publish(build(modern(mc, fv), mc, fv), mc, fv);
  ASSERT_TRUE(process::games().begin_start("other"));
  auto busy = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  // Ended before any assertion, because the registry is shared by the process and a failing ASSERT
  // would return with "other" still marked as starting, which would make later installs busy too.
  process::games().end_start("other");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().get<error::variants::InstanceBusy>());
  EXPECT_EQ(runs(mc, fv), 0u);
  EXPECT_EQ(processor_runs_in_flight(), 0u);
  ASSERT_TRUE(install_forge(h.app, ForgeFlavor::Forge, mc, fv));
}

TEST_F(ForgeInstall, InstallerIsTrustedOnlyWithAMatchingPublishedDigest) {
  const std::string mc = "1.20.1", fv = "47.1.0";
  const std::string jar = build(modern(mc, fv), mc, fv);
  struct Case {
    std::optional<std::string> sidecar;
    const char* kind;
    const char* details;
  } cases[] = {
      {std::nullopt, "forge_installer_unverifiable", ""},
      {std::string(39, 'a'), "forge_installer_corrupted", "is not a valid digest"},
      {std::string(40, 'a'), "forge_installer_corrupted", "SHA-1 mismatch: expected aaaa"},
  };
  for (const auto& c : cases) {
    // Faults stay set on the server until cleared, so the 404 of the first case would otherwise
    // hide the digest files of the later ones.
    maven.clear_faults("/installers/forge-1.20.1-47.1.0-installer.jar.sha1");
    publish(jar, mc, fv, c.sidecar);
    if (!c.sidecar)
      maven.override_status("/installers/forge-1.20.1-47.1.0-installer.jar.sha1", 404);
    auto r = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tag(), c.kind);
    EXPECT_NE(r.error().message().find(c.details), std::string::npos) << r.error().message();
    // A refused installer must leave no cached copy. The next case also relies on this, since a
    // cached file would lead fetch_forge_installer down its other path.
    EXPECT_FALSE(fs::exists(cached(mc, fv)));
  }
  // A build the metadata does not list is refused before any installer request.
  auto unknown = install_forge(h.app, ForgeFlavor::Forge, mc, "99.0.0");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().get<error::variants::ForgeNoBuildFor>());

  // Upper case with a file name verifies; a cached copy damaged later is fetched again.
  maven.clear_faults("/installers/forge-1.20.1-47.1.0-installer.jar.sha1");
  publish(jar, mc, fv, util_upper(sha1_hex(jar)) + "  forge-1.20.1-47.1.0-installer.jar\n");
  ASSERT_TRUE(fetch_forge_installer(h.app, ForgeFlavor::Forge, mc, fv));
  // The digest file is still reachable at this point, so the mismatch is noticed and the copy
  // replaced.
  testing::write_file(cached(mc, fv), "damaged");
  auto again = fetch_forge_installer(h.app, ForgeFlavor::Forge, mc, fv);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, jar);
  EXPECT_EQ(testing::read_file(cached(mc, fv)), jar);
  // Offline, the cached copy serves.
  maven.override_status("/installers/forge-1.20.1-47.1.0-installer.jar.sha1", 503);
  EXPECT_TRUE(fetch_forge_installer(h.app, ForgeFlavor::Forge, mc, fv));
}

TEST_F(ForgeInstall, LegacyInstallerPlacesItsUniversalJar) {
  const std::string mc = "1.7.10", fv = "10.13.4.1614";
  // Fills the cache for 1.7.10, from which require_forge_build then takes its builds and
  // cached_full_version_id the full id.
  ASSERT_TRUE(list_forge_versions(mc, ForgeFlavor::Forge));
  Installer legacy;
  legacy.with_version_json = false;
  legacy.profile = {{"install",
                     {{"path", "net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10"},
                      {"filePath", "forge-1.7.10-universal.jar"}}},
                    {"versionInfo",
                     {{"id", "1.7.10-Forge10.13.4.1614-1.7.10"},
                      {"mainClass", "net.minecraft.launchwrapper.Launch"},
                      {"libraries", json::array()}}}};
  legacy.extra = {{"forge-1.7.10-universal.jar", "universal classes"}};
  const std::string jar = build(legacy, mc, fv);
  // The full Maven version names the file on the repository.
  maven.serve_bytes("/installers/forge-1.7.10-10.13.4.1614-installer.jar", jar);
  maven.serve_text("/installers/forge-1.7.10-10.13.4.1614-installer.jar.sha1", sha1_hex(jar));
  auto record = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->main_class, "net.minecraft.launchwrapper.Launch");
  // The coordinate under "path" decides where the jar goes and what it is called; "filePath" only
  // names the entry to take from the archive.
  EXPECT_EQ(testing::read_file(libraries() / "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/"
                                             "forge-1.7.10-10.13.4.1614-1.7.10.jar"),
            "universal classes");
  // The pipeline's processor step has nothing to do for a launch-wrapper version.
  EXPECT_TRUE(run_forge_processors(h.app, {"x", ForgeFlavor::Forge, fv, mc},
                                   "net.minecraft.launchwrapper.Launch"));
}

TEST_F(ForgeInstall, TransitionalInstallerAnswersItsVersionJson) {
  const std::string mc = "1.20.1", fv = "47.2.0";
  Installer transitional;
  // A spec of 0 and an empty processor list make this transitional, and the record comes from the
  // version.json that build() adds.
  transitional.profile = {
      {"spec", 0},       {"profile", "forge"},          {"version", "v"},
      {"minecraft", mc}, {"processors", json::array()}, {"libraries", json::array()}};
  publish(build(transitional, mc, fv), mc, fv);
  auto record = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->main_class, "cpw.mods.bootstraplauncher.Main");
}

TEST_F(ForgeInstall, BrokenInstallersWriteNothingOutsideTheirFolders) {
  const std::string mc = "1.20.1", fv = "47.2.0";
  // Starts each attempt without libraries and without a cached installer, so the existence checks
  // that follow speak of this attempt alone.
  auto attempt = [&](Installer installer) {
    fs::remove_all(libraries());
    fs::remove(cached(mc, fv));
    publish(build(installer, mc, fv), mc, fv);
    return install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  };
  auto escaping_tree = modern(mc, fv);
  // Added behind the well-formed maven entries. That com/example/proc is absent afterwards shows
  // that the paths are all checked before the first file is written, not one by one while
  // unpacking.
  escaping_tree.extra.push_back({"maven/../evil.jar", "evil"});
  auto r = attempt(escaping_tree);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("unsafe maven entry path"), std::string::npos);
  EXPECT_FALSE(fs::exists(libraries() / "com/example/proc"));
  EXPECT_FALSE(fs::exists(libraries().parent_path() / "evil.jar"));

  auto escaping_output = modern(mc, fv);
  // As a path the artifact name ".." would climb out of its group folder, so the coordinate itself
  // has to be refused.
  escaping_output.profile["processors"][1]["outputs"] = {{"[a:..:1]", "'00'"}};
  r = attempt(escaping_output);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("is not a library coordinate"), std::string::npos);

  auto escaping_mappings = modern(mc, fv);
  // Argument 7 is the value behind --output of the mappings task. A quoted literal there gives an
  // absolute path without passing through a coordinate. The outputs are emptied so that this
  // argument alone names the target.
  escaping_mappings.profile["processors"][0]["args"][7] = "'/tmp/quarnel-mojmaps-escape.txt'";
  escaping_mappings.profile["processors"][0]["outputs"] = json::object();
  r = attempt(escaping_mappings);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("outside the libraries"), std::string::npos);
  EXPECT_FALSE(fs::exists("/tmp/quarnel-mojmaps-escape.txt"));

  auto legacy_escape = Installer{};
  legacy_escape.with_version_json = false;
  legacy_escape.profile = {
      {"install", {{"path", "a:..:1"}, {"filePath", "u.jar"}}},
      {"versionInfo", {{"id", "x"}, {"mainClass", "M"}, {"libraries", json::array()}}}};
  legacy_escape.extra = {{"u.jar", "u"}};
  r = attempt(legacy_escape);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("escapes the libraries root"), std::string::npos)
      << r.error().message();
  // The attempt removed the folder beforehand, so its absence shows that the coordinate was
  // refused before anything was created.
  EXPECT_FALSE(fs::exists(libraries()));

  auto wrong_digest = modern(mc, fv);
  // A well-formed digest that the output can't match: the processor runs properly, and the jar it
  // wrote must not stay behind.
  wrong_digest.profile["data"]["PATCHED_SHA"]["client"] = "'" + std::string(40, 'b') + "'";
  r = attempt(wrong_digest);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get<error::variants::ForgeProcessorOutputMismatch>());
  EXPECT_FALSE(fs::exists(patched_path(mc, fv)));
}

TEST_F(ForgeInstall, FailingProcessorReportsItsStreams) {
  const std::string mc = "1.20.1", fv = "47.2.0";
  auto installer = modern(mc, fv);
  // Erases data/client.lzma, the first extra entry. DATAFILE then becomes a literal path that
  // doesn't exist, so Main throws while reading a[3] and the JVM exits with 1, its stack trace on
  // stderr.
  installer.extra.erase(installer.extra.begin());  // no data file: the processor's read fails
  installer.profile["data"]["DATAFILE"]["client"] = "'/nonexistent/data'";
  publish(build(installer, mc, fv), mc, fv);
  auto r = install_forge(h.app, ForgeFlavor::Forge, mc, fv);
  ASSERT_FALSE(r);
  const auto* failed = r.error().get<error::variants::ForgePatcherFailed>();
  ASSERT_TRUE(failed) << r.error().message();
  EXPECT_EQ(failed->processor, "com.example:proc:1.0");
  EXPECT_TRUE(failed->details.starts_with("java exit exit code: 1: stderr=Exception"))
      << failed->details;
}

}  // namespace
}  // namespace quarnel::forge
