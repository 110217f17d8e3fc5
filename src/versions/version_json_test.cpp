/*
 * Checks how version documents are read, refused and written back, then how the neighbouring
 * functions merge versions, split loader ids, replace files and clean relative paths. Most tests
 * run a table of inputs through one function and print the input when a row fails. The JSON tests
 * build documents as text from small helpers, so one extra key is all that differs from an
 * accepted document. The merge test builds records directly, and the file test works in its own
 * temporary folder.
 */
#include "versions/version_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.hpp"
#include "versions/acquire.hpp"
#include "versions/ids.hpp"
#include "versions/paths.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using util::Json;

// Builds the smallest document that parses and puts `rest` before the closing brace. `rest` must
// be empty or start with a comma: `,"id":"1"` gives a document with two `id` keys.
std::string doc(const std::string& rest) {
  return R"({"id":"1","mainClass":"M","libraries":[])" + rest + "}";
}

// Each row breaks one rule of the reader. The numeric rows show where the line runs between
// messages: 1.0 for an integer is a wrong type, while -1 and 4294967296 are integers outside the
// member's range and thus wrong values.
TEST(VersionJson, RefusalsCarryTheReadersMessage) {
  struct Case {
    std::string text;
    // A fragment to be found in the error, not the whole text, since the position that follows
    // differs from row to row.
    std::string message;
  } cases[] = {
      {R"({"id":"1","mainClass":"M"})", "missing field `libraries`"},
      {R"({"libraries":[]})", "missing field `id`"},
      {R"({"id":"1","mainClass":"M","libraries":null})", "invalid type: null"},
      {doc(R"(,"id":"1")"), "duplicate field `id`"},
      {doc(R"(,"arguments":{"game":null})"), "invalid type: null"},
      {doc(R"(,"downloads":{"server":null})"), "missing field `client`"},
      {doc(R"(,"assetIndex":{"id":"1","url":"u","sha1":"s","size":1.0})"), "invalid type"},
      {doc(R"(,"assetIndex":{"id":"1","url":"u","sha1":"s","size":-1})"), "invalid value"},
      {doc(R"(,"javaVersion":{"component":"c","majorVersion":4294967296})"), "invalid value"},
      {R"({"id":"1","mainClass":"M","libraries":[{"name":"a","rules":[{"action":"Allow"}]}]})",
       "unknown variant `Allow`, expected `allow` or `disallow`"},
      {doc(R"(,"arguments":{"game":[1]})"),
       "data did not match any variant of untagged enum Argument"},
      {doc(R"(,"arguments":{"game":[{"rules":[],"value":3}]})"),
       "data did not match any variant of untagged enum Argument"},
      {R"({"id":"1","mainClass":"M","libraries":[{"name":"a","downloads":{"artifact":{"path":"p","url":"u","sha1":"s"}}}]})",
       "missing field `size`"},
      {doc("") + "x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = parse_version_details(c.text);
    // Must be an ASSERT: reading `error()` from a result that holds a value is not allowed, so the
    // test has to stop here.
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

// Maps keep the last value of a repeated key; records around and inside them still refuse one,
// with the message and place the reader gives.
TEST(VersionJson, RepeatedKeysReadInMapsAndFailInRecords) {
  // Wraps one library, or several separated by commas, in an otherwise complete document.
  const auto with_library = [](const std::string& library) {
    return R"({"id":"1","mainClass":"M","libraries":[)" + library + "]}";
  };
  const std::string artifact = R"({"path":"p","url":"u","sha1":"s","size":1})";
  // The order matters below, where `maps[0]` and `maps[1]` are looked up by index. The third text
  // ends with an empty classifier on purpose, so it must fail, and its failure shows that the last
  // value was used.
  const std::string maps[] = {
      with_library(R"({"name":"a","natives":{"linux":"x","linux":"natives-linux"}})"),
      with_library(R"({"name":"a","rules":[{"action":"allow","features":{"f":true,"f":false}}]})"),
      with_library(R"({"name":"a","downloads":{"classifiers":{"c":)" + artifact + R"(,"c":{}}}})"),
      doc(R"(,"arguments":{"jvm":[{"rules":[{"action":"allow","features":{"f":true,"f":false}}],)"
          R"("value":"v"}]})"),
  };
  for (const auto& text : maps) {
    SCOPED_TRACE(text);
    auto r = parse_version_details(text);
    // the last value is the one kept: an empty classifier would have failed
    if (text.find("\"c\":{}") != std::string::npos) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find("missing field `path`"), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << r.error();
  }
  // Dereferenced without a check because the loop above has already asserted that this text
  // parses.
  auto natives = parse_version_details(maps[0]);
  EXPECT_EQ(natives->libraries[0].natives->at("linux"), "natives-linux");
  auto features = parse_version_details(maps[1]);
  EXPECT_FALSE((*features->libraries[0].rules)[0].features->at("f"));
  // The mirror of the third text: the empty classifier comes first and the complete one last.
  // Success shows that a replaced value is not held against the document.
  auto reversed = parse_version_details(
      with_library(R"({"name":"a","downloads":{"classifiers":{"c":{},"c":)" + artifact + "}}}"));
  ASSERT_TRUE(reversed) << reversed.error();
  EXPECT_EQ(reversed->libraries[0].downloads->classifiers->at("c").path, "p");

  // Some of these documents also lack required keys, such as the two empty `client` objects, so
  // they could fail for more than one reason. Comparing whole error strings below pins which one
  // is reported.
  const std::string records[] = {
      with_library(R"({"name":"a","name":"a"})"),
      with_library(R"({"name":"a","rules":[{"action":"allow","action":"allow"}]})"),
      with_library(R"({"name":"a","downloads":{"classifiers":{"c":{"path":"p","path":"p"}}}})"),
      doc(R"(,"downloads":{"client":{},"client":{}})"),
      doc(R"(,"logging":{"client":{"file":{"id":"a","id":"b"}}})"),
      // an element after many others of its list
      with_library(
          R"({"name":"a"},{"name":"b","name":"b"},{"name":"c"},{"name":"d"},{"name":"e"})"),
  };
  for (const auto& text : records) {
    SCOPED_TRACE(text);
    auto r = parse_version_details(text);
    ASSERT_FALSE(r);
    // `parse_record_text` reads the same text without knowing the record types, so equality here
    // means that the typed reader passes on the same message and the same position.
    EXPECT_EQ(r.error(), util::parse_record_text(text).error());
  }
  // A conditional argument that repeats a key fails as an argument.
  auto conditional = parse_version_details(
      doc(R"(,"arguments":{"jvm":[{"rules":[{"action":"allow","action":"allow"}],"value":"v"}]})"));
  // The repeat sits in a rule, yet the message speaks of `Argument`: failing to read the
  // conditional form only means that this alternative did not match, and the inner reason is
  // dropped.
  ASSERT_FALSE(conditional);
  EXPECT_TRUE(conditional.error().starts_with(
      "data did not match any variant of untagged enum Argument at line 1 column"))
      << conditional.error();

  // Keys a record does not know are skipped whatever they hold, repeated or not; entries of
  // `downloads` beside `client` and `server` are a map.
  const std::string client = R"("client":{"url":"u","sha1":"s","size":1})";
  // The fourth text is used again below as `skipped[3]`. In the second, `server` is unknown to
  // `Logging`, so the repeated `id` inside it is passed over, while the same repeat under `client`
  // is refused above.
  const std::string skipped[] = {
      doc(R"(,"type":"release","type":"snapshot")"),
      doc(R"(,"logging":{"server":{"file":{"id":"a","id":"b"}}})"),
      with_library(R"({"name":"a","extract":{"exclude":[],"exclude":[]},"x":1,"x":2})"),
      doc(R"(,"downloads":{)" + client + R"(,"extra":{"k":1,"k":2},"extra":3})"),
      doc(R"(,"arguments":{"jvm":[{"rules":[],"value":"v","note":1,"note":2}]})"),
  };
  for (const auto& text : skipped) {
    SCOPED_TRACE(text);
    auto r = parse_version_details(text);
    EXPECT_TRUE(r) << r.error();
  }
  auto extra = parse_version_details(skipped[3]);
  ASSERT_TRUE(extra);
  // The first `extra` held an object with a repeat of its own; the later 3 replaces it whole.
  EXPECT_EQ(extra->downloads->extra.at("extra"), Json(3));
  // A known key repeated after an unknown one is still refused.
  auto later = parse_version_details(doc(R"(,"x":1,"x":2,"assets":"a","assets":"b")"));
  // Guards against a reader that stops looking for repeats once it has met a harmless one: `x` is
  // unknown and may repeat, `assets` may not.
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().starts_with("duplicate field `assets`")) << later.error();
  // After a repeat in a map, a record's repeat is still the one reported.
  auto both = parse_version_details(
      with_library(R"({"name":"a","natives":{"l":"x","l":"y"},"url":"u","url":"u"})"));
  ASSERT_FALSE(both);
  // The position can be counted: the library opens at column 40, the second `url` key fills
  // columns 90 to 94, and 95 is the colon after it. The repeated `l` in `natives` comes earlier
  // and is not what gets reported.
  EXPECT_EQ(both.error(), "duplicate field `url` at line 1 column 95");
}

// One document with nulls, absent keys, unknown keys and nested forms goes through read, write and
// read again. The blanks after its closing brace are accepted, unlike the `x` in the refusal
// table.
TEST(VersionJson, ReadsEveryGenerationAndWritesItBackCompactly) {
  const std::string served = R"({
    "id": "x", "type": "release", "inheritsFrom": null, "mainClass": "M",
    "javaVersion": {"component": "c", "majorVersion": 4294967295},
    "downloads": {"client": {"url": "u", "sha1": "s", "size": 3}, "server": null,
                  "client_mappings": {"odd": [1, 2]}},
    "arguments": {"game": ["a", {"rules": [{"action": "allow", "features": {"f": true}}],
                                 "value": ["b", "c"]}]},
    "minecraftArguments": "tab\there",
    "libraries": [{"name": "g:a:1", "natives": {"windows": "natives-windows-${arch}"}}],
    "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "type": "log4j2-xml",
                           "file": {"id": "client-1.12.xml", "sha1": "bd", "size": 888, "url": "l"}}}
  }  )";
  auto r = parse_version_details(served);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->inherits_from);
  EXPECT_EQ(r->java_version->major_version, 4294967295u);
  EXPECT_FALSE(r->downloads->server);
  EXPECT_EQ(r->downloads->extra.at("client_mappings"), Json::parse(R"({"odd":[1,2]})"));
  ASSERT_EQ(r->arguments->game.size(), 2u);
  // `arguments` was served without `jvm`, which reads as an empty list.
  EXPECT_TRUE(r->arguments->jvm.empty());
  EXPECT_EQ(r->logging->client,
            (LoggingConfig{"-Dlog4j.configurationFile=${path}",
                           LoggingFile{"client-1.12.xml", "bd", 888, "l"}, "log4j2-xml"}));
  const auto written = serialize_version_details(*r);
  // Compared as exact text to fix key order and the treatment of missing values. `type` is gone,
  // absent optionals appear as null, and the null `server` is left out. Inside `logging.client`,
  // `file` now precedes `type` although it was served after it, because the field list sets the
  // order. The tab is escaped again.
  EXPECT_EQ(
      written,
      R"({"id":"x","inheritsFrom":null,"mainClass":"M","javaVersion":{"component":"c","majorVersion":4294967295},)"
      R"("assetIndex":null,"assets":null,"libraries":[{"name":"g:a:1","downloads":null,"url":null,"rules":null,)"
      R"("natives":{"windows":"natives-windows-${arch}"}}],"downloads":{"client":{"url":"u","sha1":"s","size":3},)"
      R"("client_mappings":{"odd":[1,2]}},"arguments":{"jvm":[],"game":["a",{"rules":[{"action":"allow","os":null,)"
      R"("features":{"f":true}}],"value":["b","c"]}]},"minecraftArguments":"tab\there",)"
      R"("logging":{"client":{"argument":"-Dlog4j.configurationFile=${path}",)"
      R"("file":{"id":"client-1.12.xml","sha1":"bd","size":888,"url":"l"},"type":"log4j2-xml"}}})");
  auto again = parse_version_details(written);
  ASSERT_TRUE(again) << again.error();
  // Compares records, not texts, since the served text had keys that the record does not hold.
  EXPECT_EQ(*again, *r);
}

// With `rules` set, the library gets one default rule: allow, with no condition on system or
// features.
Library lib(std::string name, bool rules = false) {
  Library l;
  l.name = std::move(name);
  if (rules) l.rules = std::vector<Rule>{Rule{}};
  return l;
}

std::vector<std::string> names(const VersionDetails& v) {
  std::vector<std::string> out;
  for (const auto& l : v.libraries) out.push_back(l.name);
  return out;
}

// A merge keeps the parent's order. `g:a:2` takes the place of `g:a:1`, and the child's unmatched
// libraries go to the end. The child's `g:c:2` and `g:c:1` collapse to the last of them, but
// `g:c:1:natives` stays beside it because of its fourth part. The two `g:r` entries with rules
// both survive.
TEST(MergeVersionDetails, ChildReplacesByKeyAndTakesTheParentsAssetsAndDownloads) {
  VersionDetails parent, child;
  parent.id = "1.20.4";
  parent.main_class = "P";
  parent.libraries = {lib("g:a:1"), lib("g:b:1"), lib("g:r:1", true), lib("g:r:2", true),
                      lib("g:c:1:natives")};
  parent.asset_index = AssetIndexRef{"12", "u", "s", std::nullopt, 1};
  parent.assets = "12";
  parent.java_version = JavaVersion{"gamma", 17};
  parent.arguments = Arguments{{Argument{std::string("x")}}, {}};
  child.id = "fabric";
  child.inherits_from = "1.20.4";
  child.main_class = "C";
  child.libraries = {lib("g:c:2"), lib("g:a:2"), lib("g:c:1")};
  // Set so that the test can tell the sources apart: the merged index must be the parent's "12"
  // even though the child has one.
  child.asset_index = AssetIndexRef{"ignored", "u", "s", std::nullopt, 1};
  child.arguments = Arguments{{Argument{std::string("y")}}, {}};
  const auto merged = merge_version_details(child, parent);
  EXPECT_EQ(names(merged), (std::vector<std::string>{"g:a:2", "g:b:1", "g:r:1", "g:r:2",
                                                     "g:c:1:natives", "g:c:1"}));
  EXPECT_EQ(merged.id, "fabric");
  EXPECT_EQ(merged.main_class, "C");
  // Cleared because the parent's content is now part of the record, leaving nothing to inherit.
  EXPECT_FALSE(merged.inherits_from);
  EXPECT_EQ(merged.asset_index->id, "12");
  EXPECT_EQ(merged.java_version->component, "gamma");
  // The parent's arguments come first and the child's are appended; neither list replaces the
  // other.
  EXPECT_EQ(merged.arguments->jvm,
            (std::vector<Argument>{Argument{std::string("x")}, Argument{std::string("y")}}));
  // The log configuration: the child's own, else its parent's.
  EXPECT_FALSE(merged.logging);
  parent.logging = Logging{LoggingConfig{"-Dp=${path}", LoggingFile{"p.xml", "", 1, "u"}, "t"}};
  EXPECT_EQ(merge_version_details(child, parent).logging, parent.logging);
  // A `Logging` without a client configuration counts as none, so the parent's still applies.
  child.logging = Logging{};
  EXPECT_EQ(merge_version_details(child, parent).logging, parent.logging);
  child.logging = Logging{LoggingConfig{"-Dc=${path}", LoggingFile{"c.xml", "", 1, "u"}, "t"}};
  EXPECT_EQ(merge_version_details(child, parent).logging, child.logging);
  // Version and classifier are ignored here, a looser match than the one used for merging. An id
  // without an artifact part, such as "g", matches nothing.
  EXPECT_TRUE(same_group_artifact("g:a:1", "g:a:9:x"));
  EXPECT_FALSE(same_group_artifact("g", "g:x"));
}

TEST(LoaderIds, SplitAsTheLaunchComposesThem) {
  // Both halves of an id may contain hyphens, so splitting at the first or last one would not do:
  // `0.16.0-beta.1-1.21` divides before `1.21`, but `0.14.21-1.20-pre1` divides before
  // `1.20-pre1`. An empty or missing half gives no parts, as does the version `abc`.
  struct Case {
    std::string id;
    // Filled by position: loader version, family, game version.
    std::optional<LoaderIdParts> parts;
  } cases[] = {
      {"fabric-loader-0.15.7-1.20.4", LoaderIdParts{"0.15.7", LoaderFamily::Fabric, "1.20.4"}},
      {"fabric-loader-0.14.21-1.20-pre1",
       LoaderIdParts{"0.14.21", LoaderFamily::Fabric, "1.20-pre1"}},
      {"fabric-loader-0.16.0-beta.1-1.21",
       LoaderIdParts{"0.16.0-beta.1", LoaderFamily::Fabric, "1.21"}},
      {"quilt-loader-0.23.1-24w14a", LoaderIdParts{"0.23.1", LoaderFamily::Quilt, "24w14a"}},
      {"fabric-loader-1.0-rc-7", LoaderIdParts{"1.0", LoaderFamily::Fabric, "rc-7"}},
      {"fabric-loader-0.15.7", std::nullopt},
      {"fabric-loader--1.20.4", std::nullopt},
      {"forge-47.2.0-1.20.1", LoaderIdParts{"47.2.0", LoaderFamily::Forge, "1.20.1"}},
      {"neoforge-20.2.3-beta-1.20.2",
       LoaderIdParts{"20.2.3-beta", LoaderFamily::NeoForge, "1.20.2"}},
      {"forge-47.2.0", std::nullopt},
      {"forge-abc-1.20", std::nullopt},
      {"1.20.4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_id_mc_version(c.id), c.parts) << c.id;

  instances::InstanceFile instance;
  instance.mc_version = "1.21.1";
  instance.loader = instances::LoaderKind::NeoForge;
  // A loader without a version cannot form an id, so the result is empty and does not fall back to
  // the plain game version.
  EXPECT_EQ(instance_version_id(instance), std::nullopt);
  instance.loader_version = "21.1.77";
  EXPECT_EQ(instance_version_id(instance), "neoforge-21.1.77-1.21.1");
  // `loader_version` is still set from above; for Vanilla it must not leak into the id.
  instance.loader = instances::LoaderKind::Vanilla;
  EXPECT_EQ(instance_version_id(instance), "1.21.1");
  instance.mc_version.clear();
  EXPECT_EQ(instance_version_id(instance), std::nullopt);
  EXPECT_EQ(version_jar_path("V", "1.20.4"), std::filesystem::path("V/1.20.4/1.20.4.jar"));
}

// The file only ever changes by a rename of a whole temporary sibling, and no sibling is left.
TEST(WriteVersionJson, ReplacesWholeOrLeavesTheTargetAsItWas) {
  testing::TempDir dir;
  // Not created by the test, so the first write has to make the folder itself.
  const fs::path folder = dir.path() / "v";
  const fs::path target = folder / "v.json";
  ASSERT_TRUE(write_version_json(target, "first"));
  ASSERT_TRUE(write_version_json(target, "second"));
  EXPECT_EQ(testing::read_file(target), "second");

  // A folder in the target's place: the rename fails and the temporary file goes.
  const fs::path blocked = folder / "blocked.json";
  // Putting a file inside makes `blocked.json` a folder with content, which a rename cannot
  // replace with a file.
  testing::write_file(blocked / "inside", "kept");
  auto refused = write_version_json(blocked, "bytes");
  ASSERT_FALSE(refused);
  // The error names the path the caller asked for, not the temporary file.
  EXPECT_EQ(refused.error().get<error::variants::Io>()->path, blocked.string());
  EXPECT_EQ(testing::read_file(blocked / "inside"), "kept");
  // A file in the parent folder's place.
  auto no_folder = write_version_json(target / "x.json", "bytes");
  ASSERT_FALSE(no_folder);
  // Here the parent is the obstacle: `v.json` is a file, so it cannot hold `x.json`, and the error
  // names that parent.
  EXPECT_EQ(no_folder.error().get<error::variants::Io>()->path, target.string());

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  // The exact list also shows that no temporary file is left after two successes and two failures.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.json", "v.json"}));
}

TEST(Containment, NamesThatWouldLeaveTheirFolderAreRefused) {
  // An empty `path` means refused. Backslashes count as separators, and empty or `.` parts in the
  // middle are dropped, so `a//./b` becomes `a/b`; a leading `.` is refused all the same. The last
  // row passes a length because the string would otherwise end at its zero byte.
  struct Case {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"a/b.png", "a/b.png"},
      {"a\\b.png", "a/b.png"},
      {"a//./b", "a/b"},
      {"a/b/", "a/b"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"./x", std::nullopt},
      {"", std::nullopt},
      {"//", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = sanitize_relative(c.name);
    // `generic_string` writes forward slashes on every platform, so one expected value serves all
    // of them.
    EXPECT_EQ(r ? std::optional(r->generic_string()) : std::nullopt, c.path) << c.name;
  }
  // Length and digits both count: 40 hex digits pass, 39 do not.
  EXPECT_TRUE(is_sha1_hex(std::string(40, 'a')));
  EXPECT_FALSE(is_sha1_hex("../../../../etc/passwd"));
  EXPECT_FALSE(is_sha1_hex(std::string(39, 'a')));
}

}  // namespace
}  // namespace quarnel::versions
