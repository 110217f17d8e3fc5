// The cross-ids sidecar, the alias map built from it and links remembered at install.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diag/log_capture.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/installed/installed_registry.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Without an explicit sha1 the file name stands in for the hash, so rows with different names get
// different hashes and no jar has to be hashed. The value is not the digest of the jar that
// install() writes.
InstalledMod row(std::string file, std::optional<ModSource> source, std::optional<std::string> project,
                 bool enabled = true, std::string sha1 = "") {
  InstalledMod r;
  r.filename = std::move(file);
  r.sha1 = sha1.empty() ? r.filename : sha1;
  r.source = source;
  r.project_id = std::move(project);
  r.enabled = enabled;
  return r;
}

// A failed read marks the test as failed but does not stop it; the caller then compares whatever
// was read.
std::string read_all(const fs::path& p) {
  std::string s;
  EXPECT_FALSE(util::read_file_bytes(p, s));
  return s;
}

CrossIdsFile version_one() {
  CrossIdsFile f;
  f.version = 1;
  return f;
}

// Matches a fragment of any line, so a test pins the telling words of a message and not its full
// wording.
bool has_line(const std::vector<std::string>& lines, std::string_view part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Each test runs on its own temporary instance directory. Tests plant state with sidecar() and
// install(), then call the code under test on inst.
class CrossIds : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in declaration
  // order.
  fs::path inst = dir.path() / "inst";
  void SetUp() override { fs::create_directories(inst); }
  // Writes the text as it is, past write_cross_ids, so that a test can plant malformed or oddly
  // ordered JSON.
  void sidecar(std::string_view text) { write_file(cross_ids_path(inst), std::string(text)); }
  // The rows with their jars, so the reconciled listing keeps them.
  void install(std::vector<InstalledMod> rows) {
    std::error_code ec;
    // Jars of an earlier install() in the same test go first, so the new rows replace the old ones
    // instead of adding to them.
    fs::remove_all(inst / ".minecraft" / "mods", ec);
    for (const auto& r : rows)
      write_file(inst / ".minecraft" / "mods" / (r.enabled ? r.filename : r.filename + ".disabled"), r.filename);
    InstalledRegistry record;
    record.mods = std::move(rows);
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(save_installed_registry(registry_file_path(inst), record));
  }
};

// Repeated keys are accepted inside the alias and checked maps but refused for fixed fields such
// as version and fingerprint. Unknown fields are skipped, null reads like an absent probe, and a
// probe needs a known state and a whole-number time, which may be negative. 4294967296 is 2^32,
// one more than a 32-bit field can hold.
TEST_F(CrossIds, ReaderRules) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {R"({})", true},
      {R"({"aliases":{}})", true},
      {R"({"version":1,"aliases":{"modrinth:A":{"curseforge":"1","curseforge":"2"}},"checked":{}})", true},
      {R"({"version":1,"version":2})", false},
      {R"({"checked":{"ab":{"modrinth":null,"fingerprint":7}}})", true},
      {R"({"checked":{"ab":{"fingerprint":1,"fingerprint":2}}})", false},
      {R"({"checked":{"ab":{"modrinth":{"state":"maybe","at":1}}}})", false},
      {R"({"checked":{"ab":{"modrinth":{"state":"found","at":1.5}}}})", false},
      {R"({"checked":{"ab":{"modrinth":{"state":"found"}}}})", false},
      {R"({"version":4294967296})", false},
      {R"({"checked":{"ab":{"fingerprint":4294967296}}})", false},
      {R"({"checked":{"ab":{"curseforge":{"state":"absent","at":-5,"extra":1}}},"unknown":[]})", true},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(parse_cross_ids(c.text)), c.parses) << c.text;
  // The last of two equal keys wins, so "2" replaces "1" and the second "x" supplies fingerprint
  // 3. A missing version reads as 0.
  auto repeated = parse_cross_ids(
      R"({"aliases":{"modrinth:A":{"curseforge":"1","curseforge":"2"}},"checked":{"x":{},"x":{"fingerprint":3}}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->aliases["modrinth:A"]["curseforge"], "2");
  EXPECT_EQ(repeated->checked["x"].fingerprint, 3u);
  EXPECT_EQ(repeated->version, 0u);
}

// Pins the exact bytes: keys come out sorted although "modrinth:b" was added first, unset
// optionals are left out, an entry with nothing set becomes {}, and no newline follows the last
// brace.
TEST_F(CrossIds, WrittenBytes) {
  CrossIdsFile f;
  f.version = 1;
  f.aliases["modrinth:b"]["curseforge"] = "2";
  f.aliases["curseforge:1"]["modrinth"] = "x";
  f.checked["ab"] = CheckedEntry{.fingerprint = 5, .modrinth = std::nullopt, .curseforge = Probe{true, 9}};
  f.checked["cd"] = CheckedEntry{};
  {
    // The lock is taken by the caller, as in the other tests that call write_cross_ids directly;
    // the inner scope releases it before the file is read back.
    std::lock_guard lock(cross_ids_write_lock());
    ASSERT_TRUE(write_cross_ids(inst, f));
  }
  EXPECT_EQ(read_all(cross_ids_path(inst)),
            "{\n  \"version\": 1,\n  \"aliases\": {\n    \"curseforge:1\": {\n      \"modrinth\": \"x\"\n"
            "    },\n    \"modrinth:b\": {\n      \"curseforge\": \"2\"\n    }\n  },\n  \"checked\": {\n"
            "    \"ab\": {\n      \"fingerprint\": 5,\n      \"curseforge\": {\n        \"state\": \"found\",\n"
            "        \"at\": 9\n      }\n    },\n    \"cd\": {}\n  }\n}");
  EXPECT_EQ(read_cross_ids(inst), f);
}

// A write that comes after the instance was deleted must fail without creating the directory
// again, otherwise a late writer would bring back a stub of the instance.
TEST_F(CrossIds, WriteIntoDeletedInstanceLeavesNothing) {
  diag::LogCapture log;
  fs::remove_all(inst);
  std::lock_guard lock(cross_ids_write_lock());
  EXPECT_FALSE(write_cross_ids(inst, version_one()));
  EXPECT_FALSE(fs::exists(inst));
  EXPECT_TRUE(has_line(log.lines(), "is gone"));
}

TEST_F(CrossIds, UnparsableSidecarIsKeptAsideOnceThenReplaced) {
  diag::LogCapture log;
  sidecar("garbage");
  // Text that does not parse reads as a default file plus a log line, not as an error the caller
  // has to handle.
  EXPECT_EQ(read_cross_ids(inst), CrossIdsFile{});
  EXPECT_TRUE(has_line(log.lines(), "is unreadable"));
  std::lock_guard lock(cross_ids_write_lock());
  ASSERT_TRUE(write_cross_ids(inst, version_one()));
  EXPECT_EQ(read_all(fs::path(cross_ids_path(inst)).concat(".bad")), "garbage");
  // The second unparsable text is replaced without a copy, because .bad exists already and keeps
  // the first one.
  sidecar("second garbage");
  ASSERT_TRUE(write_cross_ids(inst, version_one()));
  EXPECT_EQ(read_all(fs::path(cross_ids_path(inst)).concat(".bad")), "garbage");
  EXPECT_TRUE(parse_cross_ids(read_all(cross_ids_path(inst))));
}

// The map leads from an alias to the installed project it stands for, so each expected entry has
// the alias first and the installed identity second.
TEST_F(CrossIds, AliasMapTable) {
  const auto M = ModSource::Modrinth;
  const auto C = ModSource::Curseforge;
  // The first two keys differ only in letter case, which shows that project ids are compared
  // exactly: installing AbCd1234 yields 2001 and never 9. Its modrinth link, to its own catalogue,
  // and its hangar link yield no entry.
  sidecar(R"({"aliases":{
    "modrinth:AbCd1234":{"curseforge":"2001","modrinth":"self","hangar":"h"},
    "modrinth:abcd1234":{"curseforge":"9"},
    "curseforge:2002":{"modrinth":"Shared"},
    "curseforge:2003":{"modrinth":"Shared"},
    "curseforge:3000":{"modrinth":"Inst"}}})");
  // 2002 and 2003 both claim Shared. With 2002 disabled the enabled 2003 gets it; with both
  // enabled 2002 gets it by key order, although its row is listed second. An alias that is
  // installed itself yields no entry.
  struct Case {
    const char* name;
    std::vector<InstalledMod> rows;
    AliasMap want;
  } cases[] = {
      {"link of an installed project", {row("a", M, "AbCd1234")}, {{{C, "2001"}, {M, "AbCd1234"}}}},
      {"not installed", {}, {}},
      {"alias itself installed", {row("a", M, "AbCd1234"), row("b", C, "2001")}, {}},
      {"enabled wins", {row("x", C, "2002", false), row("y", C, "2003", true)},
       {{{M, "Shared"}, {C, "2003"}}}},
      {"key order when both enabled", {row("y", C, "2003"), row("x", C, "2002")},
       {{{M, "Shared"}, {C, "2002"}}}},
      {"installed in its own right", {row("i", C, "3000"), row("j", M, "Inst")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(load_aliases(inst, c.rows), c.want) << c.name;
}

TEST_F(CrossIds, CommandSortsAndReportsUnreadableSidecar) {
  const auto M = ModSource::Modrinth;
  const auto C = ModSource::Curseforge;
  install({row("a.jar", C, "1"), row("b.jar", C, "2"), row("c.jar", M, "m")});
  // With no sidecar on disk the listing is empty and still a success.
  EXPECT_EQ(cross_aliases(inst), std::vector<CrossAlias>{});
  sidecar(R"({"aliases":{"curseforge:1":{"modrinth":"1234"},"curseforge:2":{"modrinth":"123"},
    "modrinth:m":{"curseforge":"AbCd"}}})");
  auto listed = cross_aliases(inst);
  ASSERT_TRUE(listed) << listed.error().debug();
  // Rows are ordered by alias, not by installed project: 123 precedes 1234 although it belongs to
  // project 2 and the other to project 1.
  EXPECT_EQ(*listed, (std::vector<CrossAlias>{{M, "123", C, "2"}, {M, "1234", C, "1"}, {C, "AbCd", M, "m"}}));
  ::chmod(cross_ids_path(inst).c_str(), 0);
  // Root can read the file even with mode 0, so the check makes sense only for other users.
  if (::geteuid() != 0) {
    diag::LogCapture log;
    // The same unreadable file is an Io error for the command, while load_aliases logs it and goes
    // on with no aliases.
    auto failed = cross_aliases(inst);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().get<error::variants::Io>());
    EXPECT_TRUE(load_aliases(inst, {row("a", C, "1")}).empty());
    EXPECT_TRUE(has_line(log.lines(), "cannot read"));
  }
}

TEST_F(CrossIds, RememberSameModAlias) {
  const auto M = ModSource::Modrinth;
  const auto C = ModSource::Curseforge;
  const std::set<std::string> ex{"examplemod"};
  const SameModJar jar{.name = "Example", .source = M, .project_id = "AbCd1234", .mod_ids = ex};
  install({row("a.jar", M, "AbCd1234")});
  // The result counts the links added: 1 here, and 0 below whenever nothing is recorded.
  EXPECT_EQ(remember_same_mod_alias(inst, jar, C, "2001", ex), 1u);
  auto f = read_cross_ids(inst);
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.aliases["modrinth:AbCd1234"]["curseforge"], "2001");
  // Recording a known link again must leave the file byte for byte as it was.
  const auto before = read_all(cross_ids_path(inst));
  EXPECT_EQ(remember_same_mod_alias(inst, jar, C, "2001", ex), 0u);
  EXPECT_EQ(read_all(cross_ids_path(inst)), before);

  // The id sets must be equal, so {examplemod, examplelib} does not match {examplemod}. Two empty
  // sets are equal too, but they prove nothing and are refused. A link also needs an installed
  // project with a catalogue identity and a planned one from another catalogue.
  struct Case {
    const char* name;
    SameModJar installed;
    ModSource planned;
    std::set<std::string> planned_ids;
  } refused[] = {
      {"ids differ", {.name = "E", .source = M, .project_id = "AbCd1234", .mod_ids = {"examplemod", "examplelib"}}, C, ex},
      {"same catalogue", jar, M, ex},
      {"hand-placed", {.name = "E", .source = std::nullopt, .project_id = std::nullopt, .mod_ids = ex}, C, ex},
      {"empty ids", {.name = "E", .source = M, .project_id = "AbCd1234", .mod_ids = {}}, C, {}},
  };
  for (const auto& c : refused)
    EXPECT_EQ(remember_same_mod_alias(inst, c.installed, c.planned, "3001", c.planned_ids), 0u) << c.name;

  // The first link recorded for a catalogue stays; a different id that matches as well is only
  // logged.
  diag::LogCapture log;
  EXPECT_EQ(remember_same_mod_alias(inst, jar, C, "2002", ex), 0u);
  EXPECT_TRUE(has_line(log.lines(), "modrinth:AbCd1234 on curseforge stays 2001; its ids also match 2002"));

  // Another installed project claims the id; a stale claim of an uninstalled one does not block.
  install({row("a.jar", M, "AbCd1234"), row("b.jar", M, "Other"), row("c.jar", C, "2001")});
  EXPECT_EQ(remember_same_mod_alias(inst, {.name = "O", .source = M, .project_id = "Other", .mod_ids = ex}, C,
                                    "2001", ex),
            0u);  // 2001 is installed in its own right
  // 2001 is no longer installed, but modrinth:AbCd1234 still is and holds it as its alias, so the
  // sidecar now causes the refusal.
  install({row("a.jar", M, "AbCd1234"), row("b.jar", M, "Other")});
  EXPECT_EQ(remember_same_mod_alias(inst, {.name = "O", .source = M, .project_id = "Other", .mod_ids = ex}, C,
                                    "2001", ex),
            0u);
  EXPECT_TRUE(has_line(log.lines(), "curseforge:2001 is another row's alias already — not modrinth:Other's"));
  install({row("b.jar", M, "Other")});
  EXPECT_EQ(remember_same_mod_alias(inst, {.name = "O", .source = M, .project_id = "Other", .mod_ids = ex}, C,
                                    "2001", ex),
            1u);
}

TEST_F(CrossIds, RememberAfterUnparsableSidecarAndBrokenRegistry) {
  const auto M = ModSource::Modrinth;
  const std::set<std::string> ex{"examplemod"};
  install({row("a.jar", M, "AbCd1234")});
  sidecar("{broken");
  EXPECT_EQ(remember_same_mod_alias(inst, {.name = "E", .source = M, .project_id = "AbCd1234", .mod_ids = ex},
                                    ModSource::Curseforge, "2001", ex),
            1u);
  // The broken text gave no entries, so the file starts afresh at version 1 with this single link;
  // the empty checked map is written all the same.
  EXPECT_EQ(read_all(cross_ids_path(inst)),
            "{\n  \"version\": 1,\n  \"aliases\": {\n    \"modrinth:AbCd1234\": {\n      \"curseforge\": "
            "\"2001\"\n    }\n  },\n  \"checked\": {}\n}");
  // A registry that does not parse is set aside and reads as empty: nothing is installed to
  // alias, so nothing is remembered and the earlier alias stays.
  write_file(registry_file_path(inst), "{oops");
  EXPECT_EQ(remember_same_mod_alias(inst, {.name = "E", .source = M, .project_id = "AbCd1234", .mod_ids = ex},
                                    ModSource::Curseforge, "2009", ex),
            0u);
  EXPECT_NE(read_all(cross_ids_path(inst)).find("\"2001\""), std::string::npos);
}

// CurseForge ids are parsed into 32-bit numbers: "+12" becomes 12, while "x1" and 4294967296 are
// logged and dropped. Modrinth ids stay text. The Hangar id yields nothing although it is wanted.
TEST(CollectAliasIds, CurseforgeNumbersAndBadIds) {
  diag::LogCapture log;
  const std::set<Identity> learned{{ModSource::Curseforge, "+12"}, {ModSource::Curseforge, "x1"},
                                   {ModSource::Curseforge, "4294967296"}, {ModSource::Modrinth, "abc"},
                                   {ModSource::Hangar, "h"}, {ModSource::Modrinth, "unwanted"}};
  std::set<Identity> wanted = learned;
  // Taken out of wanted only, so this learned id must not reach the output.
  wanted.erase({ModSource::Modrinth, "unwanted"});
  std::vector<AliasId> out;
  collect_alias_ids(learned, wanted, out);
  EXPECT_EQ(out, (std::vector<AliasId>{{ModSource::Modrinth, "abc", std::nullopt},
                                       {ModSource::Curseforge, "", 12u}}));
  EXPECT_TRUE(has_line(log.lines(), "[cross-ids] CurseForge alias x1 is not an id"));
  EXPECT_TRUE(has_line(log.lines(), "[cross-ids] CurseForge alias 4294967296 is not an id"));
}

}  // namespace
}  // namespace quarnel::mods
