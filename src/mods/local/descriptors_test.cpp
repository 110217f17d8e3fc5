// What mod jars built at test time say about themselves, and the verdicts drawn from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mods/local/compat_scan.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/local/probes.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::local {
namespace {

namespace fs = std::filesystem;
using instances::LoaderKind;
using test::make_jar;
using D = DescriptorSource;

// Renders each mod as "id@version", with "-" for a missing version, so "alpha@-" is a mod without
// one. Comparing whole lists this way also pins their order and any duplicates.
std::vector<std::string> ids(const std::vector<ProvidedMod>& mods) {
  std::vector<std::string> out;
  for (const auto& m : mods) out.push_back(m.mod_id + "@" + m.version.value_or("-"));
  return out;
}
// Renders each dependency as "id:range:kind:side". An undeclared range is empty, which is why
// "beta::Optional:Client" has two colons in a row. The family and source fields are left out, so
// nothing compared through this string checks them.
std::vector<std::string> ids(const std::vector<DeclaredDep>& deps) {
  std::vector<std::string> out;
  // The enum value serves as the index into its name table, so this holds only while the rows of
  // each table stand in the order of the enumerators.
  for (const auto& d : deps)
    out.push_back(d.dep_id + ":" + d.range + ":" + std::string(enum_names(d.kind)[static_cast<int>(d.kind)].token) +
                  ":" + std::string(enum_names(d.side)[static_cast<int>(d.side)].token));
  return out;
}

// Builds one small jar per descriptor format and compares everything read from it, then checks the
// two ways a jar can be refused as a whole.
TEST(JarDescriptor, ReadsEveryDescriptorTheJarHas) {
  // One text is reused under two file names. The entry for beta contradicts itself on purpose:
  // mandatory=false makes it Optional in mods.toml, while type="required" makes it Required in
  // neoforge.mods.toml. The leading space in gamma's side keeps it from matching, so it falls back
  // to Both, and forge goes to the platform list instead of the dependencies.
  const std::string forge_valid = R"toml([[mods]]
modId="alpha"
version="${file.jarVersion}"
[[dependencies.alpha]]
modId="forge"
versionRange="[47,)"
[[dependencies.alpha]]
modId="beta"
mandatory=false
type="required"
side="CLIENT"
[[dependencies.alpha]]
modId="gamma"
side=" client"
)toml";
  // "modId" twice makes it invalid TOML; the section scan reads it anyway.
  const std::string forge_invalid = "[[mods]]\nmodId=\"first\"\nmodId=\"first\"\n"
                                    "# modId=\"commented\"\nversion=\" 2.0 \"\n"
                                    "[[dependencies.first]]\nmodId=\"dep#1\"\nmandatory=false\n";
  // The provided and deps columns hold the strings made by ids(), and platform is only a count, so
  // the ranges on the game and loaders are not compared here.
  struct Case {
    std::string name;
    std::vector<test::JarEntry> entries;
    std::vector<std::string> provided;
    std::vector<std::string> deps;
    std::vector<D> sources;
    std::size_t platform;
  };
  // The expected strings carry the fallback rules. In the Fabric row the alias takes the mod's
  // version, the number 3 among the provides is dropped, an array of ranges is joined with " || ",
  // and the non-string range 5 becomes "*". In the Quilt row q2 keeps its own version 8 while q3
  // inherits 9, and the dependency without an id disappears. For mcmod.info the id is trimmed, a
  // blank id is dropped, and an unfilled "${version}" counts as no version.
  const std::vector<Case> cases = {
      {"empty archive", {{"readme.txt", "x"}}, {}, {}, {}, 0},
      {"valid Forge TOML", {{"META-INF/mods.toml", forge_valid}},
       {"alpha@-"}, {"beta::Optional:Client", "gamma::Required:Both"}, {D::ModsToml}, 1},
      {"the same file as NeoForge ignores mandatory", {{"META-INF/neoforge.mods.toml", forge_valid}},
       {"alpha@-"}, {"beta::Required:Client", "gamma::Required:Both"}, {D::NeoForgeToml}, 1},
      {"invalid TOML, section scan", {{"META-INF/mods.toml", forge_invalid}},
       {"first@ 2.0 "}, {"dep#1::Optional:Both"}, {D::ModsToml}, 0},
      {"${file.jarVersion} with CRLF",
       {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 3.1.4\r\n"},
        {"META-INF/mods.toml", forge_valid}},
       {"alpha@3.1.4"}, {"beta::Optional:Client", "gamma::Required:Both"}, {D::ModsToml}, 1},
      {"Fabric", {{"fabric.mod.json", R"({"id":"fab","version":"1.2","provides":["fab_api",3],
         "depends":{"minecraft":"~1.20.2","fabricloader":">=0.14","fabric":"*","lib":["1.x","2.x"],
         "odd":5}})"}},
       {"fab@1.2", "fab_api@1.2"}, {"lib:1.x || 2.x:Required:Both", "odd:*:Required:Both"},
       {D::FabricJson}, 2},
      {"Quilt", {{"quilt.mod.json", R"({"quilt_loader":{"id":"q","version":"9",
         "provides":[{"id":"q2","version":"8"},"q3"],
         "depends":["plain",{"id":"opt","optional":true},{"versions":"*"}]}})"}},
       {"q@9", "q2@8", "q3@9"}, {"plain:*:Required:Both", "opt:*:Optional:Both"}, {D::QuiltJson}, 0},
      {"mcmod.info", {{"mcmod.info", R"([{"modid":"  old  ","version":"${version}"},{"modid":" "}])"}},
       {"old@-"}, {}, {D::McmodInfo}, 0},
      {"Forge and Fabric together", {{"META-INF/mods.toml", forge_valid}, {"fabric.mod.json", R"({"id":"fab"})"}},
       {"alpha@-", "fab@-"}, {"beta::Optional:Client", "gamma::Required:Both"}, {D::ModsToml, D::FabricJson}, 1},
      {"an unparsable Fabric file is still listed", {{"fabric.mod.json", "{nope"}}, {}, {}, {D::FabricJson}, 0},
      {"an encrypted descriptor counts as absent",
       {{"fabric.mod.json", R"({"id":"secret"})", true}}, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deps = read_jar_descriptor(make_jar(c.entries));
    // A failed assertion here returns from the whole test, so the later rows do not run; the trace
    // names the row that stopped it.
    ASSERT_TRUE(deps) << deps.error().debug();
    EXPECT_EQ(ids(deps->provided), c.provided);
    EXPECT_EQ(ids(deps->deps), c.deps);
    EXPECT_EQ(deps->sources_present, c.sources);
    EXPECT_EQ(deps->platform.size(), c.platform);
  }
  // A descriptor that inflates past its bound makes the jar unreadable, not silently empty.
  auto bomb = read_jar_descriptor(make_jar({{"fabric.mod.json", std::string(8u << 20, ' ') + R"({"id":"big"})"}}));
  // The spaces alone fill the 8 MiB of kDescriptorLimit and the JSON after them goes over it.
  // Leading blanks are legal JSON, so the size is the only reason for this to fail.
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().tag(), "mods_decode");
  auto not_zip = read_jar_descriptor("just text with a .jar name");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().tag(), "mods_decode");
  // The lenient nested reader reports no error for the same kind of bytes; its caller just gets an
  // empty list.
  EXPECT_TRUE(read_jar_in_jar_provided("just text").empty());
}

TEST(JarDescriptor, NestedJarsDirectlyInTheirFoldersOnly) {
  const std::string inner = make_jar({{"fabric.mod.json", R"({"id":"inner"})"}});
  // Only a.jar and b.jar should count: c.jar lies one folder too deep, and D.JAR has its extension
  // in capitals. The 70 MiB big.jar is there to go past the bound on inflating a nested jar.
  const std::string outer = make_jar({{"META-INF/jars/a.jar", inner},
                                      {"META-INF/jarjar/b.jar", inner},
                                      {"META-INF/jars/sub/c.jar", inner},
                                      {"META-INF/jars/D.JAR", inner},
                                      {"META-INF/jars/big.jar", std::string(70u << 20, 'z')}});
  // Both copies of the inner mod are listed, so equal ids from different nested jars are not
  // merged, and the oversized jar is skipped without losing its neighbours.
  EXPECT_EQ(ids(read_jar_in_jar_provided(outer)), (std::vector<std::string>{"inner@-", "inner@-"}));
  // On the same outer jar the strict reader gives up because of big.jar, which is the difference
  // between the two functions.
  EXPECT_FALSE(read_nested_provided(outer));
}

TEST(JarMetaVerdict, LoaderFamiliesAgainstInstances) {
  const auto fabric = make_jar({{"fabric.mod.json", R"({"name":"Fab","depends":{"minecraft":["1.19.x"]}})"}});
  const auto fabric_quilt = make_jar({{"fabric.mod.json", R"({"depends":{"minecraft":"~1.20.2"}})"},
                                      {"quilt.mod.json", "{}"}});
  const auto quilt = make_jar({{"quilt.mod.json", "{}"}});
  const auto forge = make_jar({{"META-INF/mods.toml", "[[mods]]\nmodId=\"f\""}});
  const auto neo = make_jar({{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"n\""}});
  const auto both = make_jar({{"fabric.mod.json", "{}"}, {"META-INF/mods.toml", ""}});
  const auto none = make_jar({{"readme.txt", "x"}});
  struct Case {
    std::string name;
    // A reference, so the jars named in the table must be declared before it and outlive it.
    const std::string& jar;
    LoaderKind loader;
    std::string mc;
    bool connector;
    bool mismatch;
  };
  // The NeoForge rows probe both edges of the span in which plain Forge jars are accepted: 1.20.1
  // and 1.20.4 pass, 1.20.5 and 1.19.2 do not. Connector helps only a jar with a Fabric-family
  // descriptor, so the NeoForge-only jar on Forge still mismatches with it.
  const std::vector<Case> cases = {
      {"Fabric on Forge", fabric, LoaderKind::Forge, "1.20.1", false, true},
      {"Fabric+Forge on Forge", both, LoaderKind::Forge, "1.20.1", false, false},
      {"NeoForge-only on Forge", neo, LoaderKind::Forge, "1.20.1", false, true},
      {"NeoForge-only on Forge with Connector", neo, LoaderKind::Forge, "1.20.1", true, true},
      {"NeoForge-only on NeoForge", neo, LoaderKind::NeoForge, "1.21", false, false},
      {"Forge on NeoForge 1.20.1", forge, LoaderKind::NeoForge, "1.20.1", false, false},
      {"Forge on NeoForge 1.20.4", forge, LoaderKind::NeoForge, "1.20.4", false, false},
      {"Forge on NeoForge 1.20.5", forge, LoaderKind::NeoForge, "1.20.5", false, true},
      {"Forge on NeoForge 1.19.2", forge, LoaderKind::NeoForge, "1.19.2", false, true},
      {"Fabric on NeoForge", fabric, LoaderKind::NeoForge, "1.21", false, true},
      {"Fabric on NeoForge with Connector", fabric, LoaderKind::NeoForge, "1.21", true, false},
      {"Quilt-only on Fabric", quilt, LoaderKind::Fabric, "1.21", false, true},
      {"Quilt-only on Quilt", quilt, LoaderKind::Quilt, "1.21", false, false},
      {"Forge on vanilla", forge, LoaderKind::Vanilla, "1.21", false, false},
      {"no descriptor", none, LoaderKind::Fabric, "1.21", false, false},
      {"Fabric+Quilt on Fabric", fabric_quilt, LoaderKind::Fabric, "1.20.4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdict = inspect_jar_verdict(c.jar, c.loader, c.mc, std::nullopt, c.connector);
    EXPECT_EQ(verdict.loader_mismatch, c.mismatch);
    EXPECT_FALSE(verdict.platform_mismatch);  // every range declared here holds or does not count
  }
  auto meta = read_jar_meta(fabric_quilt);
  ASSERT_TRUE(meta);
  // Having both a Fabric and a Quilt descriptor still yields a single Fabric family, while the
  // label prefers Quilt. The version comes from "~1.20.2", cut down to its first two numbers.
  EXPECT_EQ(meta->families, std::vector<LoaderFamily>{LoaderFamily::Fabric});
  EXPECT_EQ(meta->loader_label, "Quilt");
  EXPECT_EQ(meta->mc_version, "1.20");
  // Here the range is an array holding "1.19.x"; its first string is the one used.
  EXPECT_EQ(read_jar_meta(fabric)->mc_version, "1.19");
  EXPECT_EQ(read_jar_meta(fabric)->display_name, "Fab");
  EXPECT_EQ(read_jar_meta(both)->families, (std::vector<LoaderFamily>{LoaderFamily::Fabric, LoaderFamily::Forge}));
  EXPECT_EQ(read_jar_meta(none)->loader_label, std::nullopt);

  // In the last pair the "2." is passed over because no digit follows its dot, so the search goes
  // on to 1.7 and leaves out the ".10".
  for (auto [text, want] : {std::pair{">=1.20.1", "1.20"}, std::pair{"mc1.19-forge", "1.19"},
                            std::pair{"2.x then 1.7.10", "1.7"}}) {
    EXPECT_EQ(first_dotted_number(text), want) << text;
  }
  // A bare number, a trailing dot and empty text all lack the digit, dot, digit shape.
  for (const char* text : {"12", "1.", ""}) EXPECT_EQ(first_dotted_number(text), std::nullopt) << text;
}

TEST(JarMetaVerdict, DeclaredRangesMarkTheAxis) {
  const auto jar = make_jar({{"fabric.mod.json", R"({"depends":{"minecraft":">=1.21"}})"}});
  // The jar suits the loader but asks for at least 1.21, so on 1.20.1 only the platform half of
  // the verdict is set, along with the axis and the range as declared. The same jar raises nothing
  // on 1.21.4.
  const auto verdict = inspect_jar_verdict(jar, LoaderKind::Fabric, "1.20.1", std::nullopt, false);
  EXPECT_TRUE(verdict.platform_mismatch);
  EXPECT_EQ(verdict.platform_axis, PlatformAxis::Minecraft);
  EXPECT_EQ(verdict.platform_declared, ">=1.21");
  EXPECT_FALSE(inspect_jar_verdict(jar, LoaderKind::Fabric, "1.21.4", std::nullopt, false).platform_mismatch);
}

TEST(Probes, SidesAndConnector) {
  struct Case {
    std::string name;
    std::vector<test::JarEntry> entries;
    JarEnvironment side;
  };
  // Matching is case-sensitive, and an unrecognised value such as "Client" reads as Both.
  // Undeclared is kept for jars where no environment is stated, and a Fabric file that does not
  // parse does not stop the Quilt one from being read.
  const std::vector<Case> cases = {
      {"client", {{"fabric.mod.json", R"({"environment":"client"})"}}, JarEnvironment::Client},
      {"star", {{"fabric.mod.json", R"({"environment":"*"})"}}, JarEnvironment::Both},
      {"capital C", {{"fabric.mod.json", R"({"environment":"Client"})"}}, JarEnvironment::Both},
      {"quilt metadata after a broken fabric file",
       {{"fabric.mod.json", "{"}, {"quilt.mod.json", R"({"quilt_loader":{"metadata":{"environment":"server"}}})"}},
       JarEnvironment::Server},
      {"Forge only", {{"META-INF/mods.toml", ""}}, JarEnvironment::Undeclared},
  };
  for (const auto& c : cases) EXPECT_EQ(read_environment(make_jar(c.entries)), c.side) << c.name;

  testing::TempDir dir;
  const fs::path mods = dir.path() / "mods";
  const auto connector = make_jar({{"fabric.mod.json", R"({"id":"connector"})"}});
  const auto other = make_jar({{"fabric.mod.json", R"({"id":"other"})"}});
  const auto bundled = make_jar({{"META-INF/jarjar/c.jar", connector}});
  // Each file tests one condition: connector.jar has the name but a different mod inside, real.jar
  // holds the right mod but is disabled, sinytra-pack.jar carries it only as a nested jar, and
  // plain.jar holds it under names that give no hint.
  testing::write_file(mods / "connector.jar", other);
  testing::write_file(mods / "real.jar.disabled", connector);
  testing::write_file(mods / "sinytra-pack.jar", bundled);
  testing::write_file(mods / "plain.jar", connector);
  auto r = [](std::string file, std::string name, bool enabled) {
    InstalledMod m;
    m.filename = std::move(file);
    m.name = std::move(name);
    m.enabled = enabled;
    return m;
  };
  // The row for real.jar omits the ".disabled" suffix that the file has on disk.
  std::vector<InstalledMod> rows = {r("connector.jar", "Connector", true), r("real.jar", "Connector", false),
                                    r("plain.jar", "Plain", true)};
  // Neither a telling name nor the right contents is enough alone, and a disabled row does not
  // count. Adding the enabled pack below meets both conditions and flips the answer.
  EXPECT_FALSE(connector_installed(rows, mods));
  rows.push_back(r("sinytra-pack.jar", "Pack", true));
  EXPECT_TRUE(connector_installed(rows, mods));
  // The lookup takes the plain name and still finds the file stored with the ".disabled" suffix.
  auto off = jar_on_disk(mods, "real.jar");
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, connector);
  EXPECT_FALSE(jar_on_disk(mods, "gone.jar"));
  // This path leads to a file that does exist, so the refusal comes from the name containing a
  // path and not from a missing file.
  EXPECT_FALSE(jar_on_disk(mods, "../mods/plain.jar"));
  // A folder, however named, is never read as a jar.
  fs::create_directories(mods / "dir.jar");
  EXPECT_FALSE(read_jar_file(mods / "dir.jar"));
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that did not check the file kind could hang the test.
  ASSERT_EQ(::mkfifo((mods / "pipe.jar").c_str(), 0600), 0);
  EXPECT_EQ(read_jar_file(mods / "pipe.jar").error(), std::errc::invalid_argument);
  // This device never reaches an end, so reading until end of file would not finish.
  EXPECT_FALSE(read_jar_file("/dev/zero"));
  // A regular file by its kind that holds no readable bytes where it says none: never an empty jar.
  auto memory = read_jar_file("/proc/self/mem");
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error(), std::errc::io_error);
}

}  // namespace
}  // namespace quarnel::mods::local
