// The readers of what the loaders publish: version ids, build lists, promotions, sidecars,
// install profiles' generation and ProGuard mappings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "forge/build_list.hpp"
#include "forge/installer.hpp"
#include "forge/proguard.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace quarnel::forge {
namespace {

// An id is cut at its first dash, and a second dash ends the loader part:
// "1.7.10-10.13.4.1614-1.7.10" gives "1.7.10" and "10.13.4.1614". The tail is dropped without
// having to equal the game version, as "1.10-12.18.0.2000-1.10.0" shows. An id with no dash, or
// with nothing on one side of it, gives nullopt.
TEST(ForgeVersionIds, SplitsBothForms) {
  struct Case {
    const char* id;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"1.20.1-47.2.0", std::pair<std::string, std::string>{"1.20.1", "47.2.0"}},
      {"1.12.2-14.23.5.2859", std::pair<std::string, std::string>{"1.12.2", "14.23.5.2859"}},
      {"1.7.10-10.13.4.1614-1.7.10", std::pair<std::string, std::string>{"1.7.10", "10.13.4.1614"}},
      {"1.10-12.18.0.2000-1.10.0", std::pair<std::string, std::string>{"1.10", "12.18.0.2000"}},
      {"47.2.0", std::nullopt},
      {"-47", std::nullopt},
      {"1.20.1-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_forge_version_id(c.id), c.want) << c.id;
}

TEST(ForgeVersionIds, NeoForgeGameVersions) {
  using K = NeoForgeGame::Kind;
  struct Case {
    const char* version;
    K kind;
    const char* id;
  } cases[] = {
      {"21.1.77", K::Release, "1.21.1"},
      {"21.0.167", K::Release, "1.21"},
      {"20.4.80-beta", K::Release, "1.20.4"},
      {"26.1.0.5", K::Release, "26.1"},
      {"26.1.2.5", K::Release, "26.1.2"},
      {"0.25w14craftmine.3-beta", K::Snapshot, "25w14craftmine"},
      {"26.1.0.0-alpha.1+snapshot-1", K::Snapshot, "26.1-snapshot-1"},
      {"19.2.1", K::Unrecognised, ""},
      {"21.1.x", K::Unrecognised, ""},
      {"21.1.1-rc1", K::Unrecognised, ""},
  };
  for (const auto& c : cases) {
    const auto got = neoforge_mc_version(c.version);
    EXPECT_EQ(got.kind, c.kind) << c.version;
    // The id is compared only for recognised versions, so what it holds for the others is left
    // open.
    if (c.kind != K::Unrecognised) {
      EXPECT_EQ(got.id, c.id) << c.version;
    }
  }
}

// Sorts newest first. The sort is stable, so versions that compare equal stay in the order they
// were passed in, and the expected lists below may depend on that.
std::vector<std::string> sorted(std::vector<std::string> in) {
  std::stable_sort(in.begin(), in.end(), [](const std::string& a, const std::string& b) {
    return compare_forge_versions(a, b) > 0;
  });
  return in;
}

// Parts compare as numbers and not as text, so 47.10.1 stands above 47.2.1. The pre-release mark
// only counts between equal numbers: 48.0.0-rc still leads the list, while 47.2.0-beta falls below
// 47.2.0.
TEST(ForgeVersionOrder, NumbersFirstThenReleaseAbovePreRelease) {
  EXPECT_EQ(sorted({"47.2.0", "47.10.1", "47.2.0-beta", "47.2", "48.0.0-rc", "47.2.1"}),
            (std::vector<std::string>{"48.0.0-rc", "47.10.1", "47.2.1", "47.2.0", "47.2",
                                      "47.2.0-beta"}));
  // The same rule across a whole line of versions: 21.0.10-beta beats the finished 21.0.3 because
  // 10 is greater than 3.
  EXPECT_EQ(sorted({"21.0.0-beta", "20.6.119", "21.0.10-beta", "21.0.3"}),
            (std::vector<std::string>{"21.0.10-beta", "21.0.3", "21.0.0-beta", "20.6.119"}));
  // The key has four numbers, filled up with zeros. The "-BETA.4" ending is removed whatever its
  // case, so its 4 does not become the fourth number.
  EXPECT_EQ(forge_version_key("1.2.3-BETA.4"), (VersionKey{1, 2, 3, 0}));
  EXPECT_FALSE(is_stable_forge_version("1.2.3-BETA.4"));
  // Kinds of pre-release are not ranked against each other; with the same numbers, rc1 and beta
  // tie.
  EXPECT_EQ(compare_forge_versions("1.2.3-rc1", "1.2.3-beta"), std::strong_ordering::equal);
  EXPECT_EQ(forge_version_key("1.0.0.0.9"), (VersionKey{1, 0, 0, 0}));
  // A part that is not a number, or is too large to hold, counts as 0 and reading goes on, so the
  // 3 after it keeps its place. A fifth part, as in the line above, is ignored.
  EXPECT_EQ(forge_version_key("47.x.3"), (VersionKey{47, 0, 3, 0}));
  EXPECT_EQ(forge_version_key("47.99999999999.3"), (VersionKey{47, 0, 3, 0}));
  // An ending that is not a known pre-release mark at the point where it starts spoils the number
  // it hangs on: "3-x" reads as 0, where "3-BETA.4" kept its 3. The version still counts as
  // unstable.
  EXPECT_EQ(forge_version_key("1.2.3-x-beta"), (VersionKey{1, 2, 0, 0}));
  EXPECT_FALSE(is_stable_forge_version("1.2.3-x-beta"));
}

TEST(ForgeBuildList, MarksRecommendedOverLatestElseNewestStable) {
  const std::vector<ForgeBuild> builds{{"1.20.1", "47.3.0", "1.20.1-47.3.0"},
                                       {"1.20.1", "47.4.0", "1.20.1-47.4.0"},
                                       {"1.20.1", "47.5.0-beta", "1.20.1-47.5.0-beta"},
                                       {"1.19.4", "45.0.0", "1.19.4-45.0.0"}};
  // Returns the versions that select_builds flags as stable for 1.20.1, so each check below shows
  // which build was picked and that no other was flagged with it.
  auto marked = [&](const std::map<std::string, std::string>& promoted) {
    std::vector<std::string> out;
    for (const auto& v : select_builds(builds, "1.20.1", promoted).list)
      if (v.stable) out.push_back(v.version);
    return out;
  };
  const auto both =
      promoted_versions(R"({"promos":{"1.20.1-recommended":"47.3.0","1.20.1-latest":"47.4.0"}})");
  ASSERT_TRUE(both);
  // With both promotions present only the recommended 47.3.0 is flagged, although 47.4.0 is newer
  // and promoted as latest.
  EXPECT_EQ(marked(*both), std::vector<std::string>{"47.3.0"});
  EXPECT_EQ(marked(*promoted_versions(R"({"promos":{"1.20.1-latest":"47.4.0"}})")),
            std::vector<std::string>{"47.4.0"});
  // Without promotions the flag goes to the newest build that is not a pre-release, so 47.5.0-beta
  // is passed over for 47.4.0.
  EXPECT_EQ(marked({}), std::vector<std::string>{"47.4.0"});
  // The build for 1.19.4 is filtered out, which leaves three of the four, and the list comes back
  // newest first although the input runs oldest first. The beta is listed even though it is not
  // flagged.
  const auto list = select_builds(builds, "1.20.1", {}).list;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].version, "47.5.0-beta");
  EXPECT_FALSE(promoted_versions("[1,2]"));
}

// An empty build list is explained by the first reason that fits. A version named in the set
// passed in is "not offered". A count of 3 gives "unreadable" for 26.1 but not for 1.19.5, so the
// count alone does not decide; the requested version matters as well.
TEST(ForgeBuildList, EmptyAnswerSaysWhy) {
  auto kind = [](const Error& e) { return std::string(e.tag()); };
  EXPECT_EQ(kind(no_builds_error(ForgeFlavor::NeoForge, "26.1-snapshot-1", {"26.1-snapshot-1"}, 0)),
            "loader_builds_not_offered");
  EXPECT_EQ(kind(no_builds_error(ForgeFlavor::NeoForge, "26.1", {}, 3)),
            "loader_versions_unreadable");
  EXPECT_EQ(kind(no_builds_error(ForgeFlavor::NeoForge, "1.19.5", {}, 3)), "loader_unavailable");
  EXPECT_EQ(kind(no_builds_error(ForgeFlavor::Forge, "26.1", {}, 0)), "loader_unavailable");
}

// An entry that does not split into two parts, such as "nodash", is skipped without failing the
// whole document. The others keep document order, and each build carries the full id as published,
// including the tail that its version field lacks.
TEST(ForgeBuildList, MetadataShapes) {
  auto ok = parse_forge_metadata(
      "<metadata><versioning><versions><version>1.20.1-47.2.0</version><version>nodash</version>"
      "<version>1.7.10-10.13.4.1614-1.7.10</version></versions></versioning></metadata>");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok,
            (std::vector<ForgeBuild>{{"1.20.1", "47.2.0", "1.20.1-47.2.0"},
                                     {"1.7.10", "10.13.4.1614", "1.7.10-10.13.4.1614-1.7.10"}}));
  // Well-formed XML without a version list fails with the same error as text that is not XML or is
  // empty, so callers have one case to handle.
  for (const char* bad : {"<metadata/>", "<metadata><versioning/></metadata>", "not xml <", ""}) {
    auto r = parse_forge_metadata(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().get<error::variants::ForgeMavenMetadataParseFailed>()) << bad;
  }
}

TEST(ForgeBuildList, CacheIsFreshFor299SecondsAndKeepsFullIdsWhateverTheAge) {
  auto now = std::chrono::steady_clock::time_point{};
  // The clock is passed in and captures now by reference, so adding to now ages the entry without
  // waiting.
  BuildListCache cache([&now] { return now; });
  Selection selection;
  selection.list = {{"47.2.0", true, 0}};
  selection.full_ids = {{"47.2.0", "1.20.1-47.2.0"}};
  cache.store(ForgeFlavor::Forge, "1.20.1", selection);
  // One millisecond short of 300 seconds is still fresh, and the further millisecond added below
  // reaches the limit and makes the entry stale.
  now += std::chrono::seconds(299) + std::chrono::milliseconds(999);
  EXPECT_TRUE(cache.fresh(ForgeFlavor::Forge, "1.20.1"));
  // The flavour is part of the key: the same game version stored for Forge is no hit for NeoForge.
  EXPECT_FALSE(cache.fresh(ForgeFlavor::NeoForge, "1.20.1"));
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(cache.fresh(ForgeFlavor::Forge, "1.20.1"));
  // An expired entry is not thrown away; any_age still finds it and its full ids. The ASSERT keeps
  // the next line from dereferencing an empty result.
  ASSERT_TRUE(cache.any_age(ForgeFlavor::Forge, "1.20.1"));
  EXPECT_EQ(cache.any_age(ForgeFlavor::Forge, "1.20.1")->full_ids.at("47.2.0"), "1.20.1-47.2.0");
}

// The digest is the first word of the text and must be exactly 40 hex digits. White space around
// it and a file name after it are ignored, and upper case is turned into lower case, so results
// can be compared as plain strings.
TEST(ForgeInstaller, SidecarDigests) {
  const std::string lower(40, 'a');
  EXPECT_EQ(parse_sha1_sidecar(lower), lower);
  EXPECT_EQ(parse_sha1_sidecar(std::string(40, 'A') + "  forge-installer.jar\n"), lower);
  EXPECT_EQ(parse_sha1_sidecar("\n " + lower + "\n"), lower);
  // A valid digest in second place does not help, as "not-found" in front of one shows, and 39
  // digits plus a "g" fail although the length is right.
  for (const std::string& bad :
       {std::string(39, 'a'), std::string(41, 'a'), std::string(), std::string("   "),
        std::string("  not-found ") + lower, std::string(39, 'a') + "g"})
    EXPECT_FALSE(parse_sha1_sidecar(bad)) << bad;
}

// The install and versionInfo pair decides first, so a profile with both is Legacy even with spec
// 1 and processors. Modern needs a whole-number spec of at least 1 together with a non-empty
// processors list. Everything else here falls to Transitional, including 1.0, which JSON parsing
// keeps as a fraction type.
TEST(ForgeInstaller, Generation) {
  using G = InstallerGeneration;
  struct Case {
    const char* profile;
    G want;
  } cases[] = {
      {R"({"install":{},"versionInfo":{},"spec":1,"processors":[{}]})", G::Legacy},
      {R"({"spec":1,"processors":[{}]})", G::Modern},
      {R"({"spec":1,"processors":[]})", G::Transitional},
      {R"({"spec":0,"processors":[{}]})", G::Transitional},
      {R"({"spec":1.0,"processors":[{}]})", G::Transitional},
      {R"({"spec":-1,"processors":[{}]})", G::Transitional},
      {R"({"processors":[{}]})", G::Transitional},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer_generation(util::parse_json(c.profile)), c.want) << c.profile;
}

TEST(ForgeInstaller, UrlsHonourOverrideBases) {
  // With no full id given, the folder and file name use game and loader version joined by a dash.
  EXPECT_EQ(forge_installer_url(ForgeFlavor::Forge, "1.20.1", "47.2.0", std::nullopt),
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/"
            "forge-1.20.1-47.2.0-installer.jar");
  // A known full id replaces the joined one in both places; without it the "-1.7.10" tail would be
  // missing from the address.
  EXPECT_EQ(forge_installer_url(ForgeFlavor::Forge, "1.7.10", "10.13.4.1614",
                                "1.7.10-10.13.4.1614-1.7.10"),
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/"
            "forge-1.7.10-10.13.4.1614-1.7.10-installer.jar");
  // NeoForge addresses carry the loader version alone, so the game version passed in does not
  // show.
  EXPECT_EQ(forge_installer_url(ForgeFlavor::NeoForge, "1.21.1", "21.1.77", std::nullopt),
            "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.77/"
            "neoforge-21.1.77-installer.jar");
  // An override base loses all its trailing slashes and has a flat layout: the file sits directly
  // below it, named "forge-<game>-<loader>" for NeoForge too.
  setenv(kNeoForgeInstallerVar, "http://127.0.0.1:1/neo///", 1);
  EXPECT_EQ(installer_url(ForgeFlavor::NeoForge, "1.21.1", "21.1.77"),
            "http://127.0.0.1:1/neo/forge-1.21.1-21.1.77-installer.jar");
  // The environment belongs to the whole process, so each variable is removed again before later
  // checks read the default addresses. EXPECT does not leave the test on failure, so this line is
  // still reached.
  unsetenv(kNeoForgeInstallerVar);
  setenv(kForgeMetaVar, "http://h/m//", 1);
  EXPECT_EQ(maven_metadata_url(ForgeFlavor::Forge), "http://h/m/maven-metadata.xml");
  unsetenv(kForgeMetaVar);
  EXPECT_FALSE(promotions_url(ForgeFlavor::NeoForge));
}

// Folds result and error into one string, so a single comparison covers both. The "ERROR " prefix
// keeps a failure from passing for converted text.
std::string converted(std::string_view text) {
  auto out = parse_proguard_mappings(text);
  return out ? *out : "ERROR " + out.error();
}

TEST(ProguardMappings, ConvertsClassesFieldsAndMethods) {
  EXPECT_EQ(converted("a.b.C -> x:\n    int f -> y\n    1:1:void m(int,a.b.C) -> z\n"),
            "a/b/C x\n\tf y\n\tm (ILa/b/C;)V z\n");
  // Classes and fields by name, methods without arguments, array types, CR line ends.
  EXPECT_EQ(converted("# header\r\nb.A -> q:\r    int[][] g -> h\r    java.lang.String name() -> "
                      "n\r\na.Z -> p:\n"),
            "a/Z p\nb/A q\n\tg h\n\tname ()Ljava/lang/String; n\n");
  // A repeated method key keeps its place with the newer name; a repeated class starts over.
  EXPECT_EQ(converted("a.A -> a:\n    void m() -> x\n    void m() -> y\na.B -> b:\n    int f -> "
                      "c\na.B -> d:\n"),
            "a/A a\n\tm ()V y\na/B d\n");
  // Comments: "abc #c" keeps abc, "abc#c" drops the c before the sign.
  EXPECT_EQ(converted("a.A -> a: # c\n    int abc #c\n    int abc -> x#c\n"),
            "ERROR malformed field line:     int abc #c");
  // The cut takes the sign and the one character before it. That is the space in "a: # c", which
  // leaves the colon a class line needs, but the y in "xy#c", which leaves x.
  EXPECT_EQ(converted("a.A -> a: # c\n    int f -> xy#c\n"), "a/A a\n\tf x\n");
}

// Each bad input gives a fixed message, and those about a line quote it with its leading spaces.
// Text with no class line at all is refused instead of giving empty output. The type Foo is
// refused although a field's type is not printed, so types are checked on fields too.
TEST(ProguardMappings, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"# only a comment\n\n", "not a ProGuard mapping file"},
      {"no arrow here:\n", "not a ProGuard mapping file"},
      {"    int f -> y\na -> b:\n", "Invalid PG line, missing class:     int f -> y"},
      {"a.A -> a:\n    Foo f -> y\n", "Invalid toDesc input: Foo"},
      {"a.A -> a:\n    1:void m() -> y\n", "line range without a second ':':     1:void m() -> y"},
      {"a.A -> a:\n    x:1:void m() -> y\n", "line range is not numeric:     x:1:void m() -> y"},
      {"a.A -> a:\n    void m() y\n", "method line without ' -> ':     void m() y"},
      {"a.A -> a:\n    void)m( -> y\n", "malformed method line:     void)m( -> y"},
  };
  for (const auto& c : cases) {
    auto out = parse_proguard_mappings(c.text);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(ProguardMappings, OverloadsFollowHashMapOrderAndTreeifyIsRefused) {
  // Overloads of one name come out in the buckets a java.util.HashMap gives their keys:
  // "m()V" lands in bucket 10 and "m(I)V" in bucket 8 of a 16-bucket table.
  EXPECT_EQ(converted("a.A -> a:\n    void m() -> x\n    void m(int) -> y\n"),
            "a/A a\n\tm (I)V y\n\tm ()V x\n");
  // Many methods whose keys share one bucket of a 64-bucket table cannot be ordered.
  std::string text = "a.A -> a:\n";
  int added = 0;
  // About one name in 256 passes the filter below, so 40 are expected after some 10,000 tries; the
  // upper bound only stops a search that goes wrong.
  for (int i = 0; added < 40 && i < 200000; ++i) {
    const std::string name = "m" + std::to_string(i);
    std::u16string key(name.begin(), name.end());
    for (char ch : std::string("()V")) key.push_back(static_cast<char16_t>(ch));
    // This repeats Java's String.hashCode, 31 * h + unit over UTF-16 units. Unsigned 32-bit
    // arithmetic wraps to the same bits as a Java int.
    std::uint32_t h = 0;
    for (char16_t u : key) h = 31 * h + u;
    // HashMap folds the high half of the hash into the low half before it picks a bucket, so the
    // test has to do so before looking at the low bits.
    h ^= h >> 16;
    // With the low eight bits zero, a key falls into bucket 0 of any table of up to 256 buckets,
    // so the keys stay together however often the table grows on the way to 40 entries.
    if ((h & 255) != 0) continue;
    text += "    void " + name + "() -> x" + std::to_string(i) + "\n";
    ++added;
  }
  // Makes sure the input really has the crowded bucket before the refusal is checked.
  ASSERT_EQ(added, 40);
  EXPECT_EQ(converted(text),
            "ERROR a java.util.HashMap bucket would treeify; srgutils' method order cannot be "
            "reproduced");
}

}  // namespace
}  // namespace quarnel::forge

namespace quarnel::forge {
namespace {

// The converter's method order against a real java.util.HashMap filled with the same keys and
// then sorted stably by name, for enough overloads to make the table grow twice.
TEST(ProguardMappings, MethodOrderMatchesJavaHashMap) {
  const char* types[] = {"int", "long", "java.lang.String", "a.B", "int[]", "boolean", "double"};
  std::string mapping = "a.A -> a:\n";
  std::string keys;
  int n = 0;
  for (const char* name : {"run", "apply", "get", "of"})
    for (const char* first : types)
      for (const char* second : {"", "int", "a.B"}) {
        // The break leaves only the inner loop, but n stays at 45, so every later round stops at
        // once. That gives 21 overloads of run, 21 of apply and 3 of get. With 45 keys a HashMap
        // has passed its limits of 12 and 24 but not 48, and so ends with 64 buckets.
        if (n == 45) break;
        std::string args = first;
        if (*second) args += std::string(",") + second;
        // The counter in m<n> makes every target name unique and records the line's place in the
        // mapping, which is used below to restore that order.
        mapping +=
            "    void " + std::string(name) + "(" + args + ") -> m" + std::to_string(n++) + "\n";
      }
  auto converted = parse_proguard_mappings(mapping);
  ASSERT_TRUE(converted) << converted.error();
  std::vector<std::string> ours;
  std::istringstream in(*converted);
  // Only method lines start with a tab here, so the class line is left out.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("\t")) ours.push_back(line.substr(1));

  testing::TempDir dir;
  std::ofstream(dir.path() / "lines.txt") << *converted;
  std::ofstream(dir.path() / "Order.java")
      << "import java.nio.file.*; import java.util.*;\n"
         "public class Order { public static void main(String[] a) throws Exception {\n"
         "  Map<String, String[]> map = new HashMap<>();\n"
         "  for (String l : Files.readAllLines(Path.of(a[0]))) {\n"
         "    if (!l.startsWith(\"\\t\")) continue;\n"
         "    String[] p = l.substring(1).split(\" \");\n"
         "    map.putIfAbsent(p[0] + p[1], p);\n"
         "  }\n"
         "  List<String[]> list = new ArrayList<>();\n"
         "  for (String[] p : map.values()) list.add(p);\n"
         "  list.sort(Comparator.comparing(p -> p[0]));\n"
         "  for (String[] p : list) System.out.println(String.join(\" \", p));\n"
         "}}\n";
  // The converter's own output, shuffled back into file order, is what Java is handed: each key
  // carries its obfuscated name m<n>, so sort the lines by n first.
  std::vector<std::string> file_order = ours;
  // Insertion order matters because keys that share a bucket are kept in the order they arrived.
  // The number after the last " m" is compared as an integer, since as text m10 would come before
  // m9.
  std::sort(file_order.begin(), file_order.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(a.rfind(" m") + 2)) < std::stoi(b.substr(b.rfind(" m") + 2));
  });
  {
    // The inner block closes the stream, so the file is complete on disk before Java reads it.
    std::ofstream lines(dir.path() / "lines.txt");
    for (const auto& l : file_order) lines << "\t" << l << "\n";
  }
  // Needs javac and java on the path. The steps are joined with &&, so a failed compile or run
  // gives a non-zero status and the ASSERT below stops the test before it reads order.txt.
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && javac Order.java && java -cp . Order lines.txt > order.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> java;
  std::ifstream out(dir.path() / "order.txt");
  for (std::string line; std::getline(out, line);) java.push_back(line);
  // Whole lines are compared, with name, descriptor and target, so a wrong pairing fails as well
  // as a wrong order.
  EXPECT_EQ(ours, java);
}

}  // namespace
}  // namespace quarnel::forge
