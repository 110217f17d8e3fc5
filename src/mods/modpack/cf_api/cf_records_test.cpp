// The CurseForge modpack records read strictly, and the query and game-version rules.
#include <gtest/gtest.h>

#include <functional>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/cf_api/api.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "mods/modpack/cf_api/manifest_records.hpp"

namespace quarnel::mods::modpack::cf_api {
namespace {

// Keeps only whether the strict reader took the text. The error is dropped, so one signature
// serves the different record types and fits the `read` slot of the case table.
template <class T>
bool reads(std::string_view text) {
  return read_answer<T>(text).has_value();
}

// The accepted text the manifest cases start from. `Version":1` with a capital V matches
// `manifestVersion` alone, because both `version` keys are written in lower case.
constexpr std::string_view kManifest = R"({"minecraft":{"version":"1.20.1","modLoaders":[
  {"id":"forge-47.2.0","primary":true}]},"manifestType":"minecraftModpack","manifestVersion":1,
  "name":"P","version":"1.0","files":[{"fileID":7,"required":true}]})";

// Replaces the first occurrence of `from`. When it is absent, the expectation prints it and
// `replace` throws std::out_of_range at npos, so a case whose edit no longer applies cannot pass
// on the unedited text.
std::string with(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return out.replace(at, from.size(), to);
}

// Holds just the five keys a project must have. `extra` goes in before the closing brace and so
// has to bring its own leading comma, as in `,"classId":4471`.
std::string mod_json(std::string_view extra = "") {
  return std::string(R"({"id":1,"slug":"s","name":"N","summary":"S","downloadCount":5)") +
         std::string(extra) + "}";
}

// The id is 2^32, one past the largest 32-bit value, so even the unedited record stops reading if
// the lookup's ids are narrowed to 32 bits.
constexpr std::string_view kLookupFile =
    R"({"id":4294967296,"modId":2,"fileName":"a.jar","downloadUrl":"https://x/a.jar",)"
    R"("fileLength":3,"displayName":"A","hashes":[{"value":"AB","algo":1}]})";
constexpr std::string_view kListingFile =
    R"({"id":9,"displayName":"D","fileName":"p.zip","gameVersions":["1.20.1"]})";

using cf_manifest::CfBulkResp;
using cf_manifest::CfManifest;

// Checks acceptance alone and leaves the values to the next test. Edited rows start from a text
// that another row shows to be accepted, so a refusal can be put down to the edit.
TEST(CurseForgeRecords, ReadOnlyWhatTheirRulesAllow) {
  struct Case {
    const char* what;
    std::function<bool(std::string_view)> read;
    std::string text;
    bool ok;
  };
  const std::string bulk = "{\"data\":[" + std::string(kLookupFile) + "]}";
  // Whole numbers must be plain digits in range: 1 passes, but not 1.0, 1e0, "1" or -1, and 2^32
  // passes for a manifest's `fileID` yet not for a listing's `id`. Null passes for an optional
  // field such as `downloadUrl` or `pagination`, but not for a list such as `files` or
  // `screenshots`. A key the record does not name is skipped whatever it holds, while one it does
  // name may come only once.
  const Case cases[] = {
      {"manifest", reads<CfManifest>, std::string(kManifest), true},
      {"manifest, unread keys of any shape", reads<CfManifest>,
       with(with(kManifest, R"("fileID":7)", R"("projectID":3,"fileID":7)"), R"("name":"P")",
            R"("name":"P","author":"a","overrides":"overrides","x":{"y":[1,{"z":null}]})"),
       true},
      {"manifest, no files", reads<CfManifest>,
       with(kManifest, R"([{"fileID":7,"required":true}])", "[]"), true},
      {"manifest, files missing", reads<CfManifest>,
       with(kManifest, R"(,"files":[{"fileID":7,"required":true}])", ""), false},
      {"manifest, files null", reads<CfManifest>,
       with(kManifest, R"([{"fileID":7,"required":true}])", "null"), false},
      {"manifest, file without required", reads<CfManifest>,
       with(kManifest, R"(,"required":true)", ""), false},
      {"manifestVersion 1.0", reads<CfManifest>,
       with(kManifest, R"(Version":1)", R"(Version":1.0)"), false},
      {"manifestVersion \"1\"", reads<CfManifest>,
       with(kManifest, R"(Version":1)", R"(Version":"1")"), false},
      {"manifestVersion 1e0", reads<CfManifest>,
       with(kManifest, R"(Version":1)", R"(Version":1e0)"), false},
      {"manifestVersion -1", reads<CfManifest>, with(kManifest, R"(Version":1)", R"(Version":-1)"),
       false},
      {"fileID beyond 32 bits", reads<CfManifest>,
       with(kManifest, R"("fileID":7)", R"("fileID":4294967296)"), true},
      {"fileID beyond 64 bits", reads<CfManifest>,
       with(kManifest, R"("fileID":7)", R"("fileID":18446744073709551616)"), false},
      {"loader without primary", reads<CfManifest>, with(kManifest, R"(,"primary":true)", ""),
       false},
      {"primary as 1", reads<CfManifest>, with(kManifest, R"("primary":true)", R"("primary":1)"),
       false},
      {"key given twice, same value", reads<CfManifest>,
       with(kManifest, R"("name":"P")", R"("name":"P","name":"P")"), false},
      {"white space after", reads<CfManifest>, std::string(kManifest) + " \n\t", true},
      {"text after", reads<CfManifest>, std::string(kManifest) + " x", false},
      {"lookup answer", reads<CfBulkResp>, bulk, true},
      {"lookup answer, no data", reads<CfBulkResp>, "{}", false},
      {"lookup file, downloadUrl null", reads<CfBulkResp>,
       with(bulk, R"("https://x/a.jar")", "null"), true},
      {"lookup file, no downloadUrl", reads<CfBulkResp>,
       with(bulk, R"("downloadUrl":"https://x/a.jar",)", ""), true},
      {"lookup file, no hashes", reads<CfBulkResp>,
       with(bulk, R"(,"hashes":[{"value":"AB","algo":1}])", ""), false},
      {"lookup file, empty hashes", reads<CfBulkResp>,
       with(bulk, R"([{"value":"AB","algo":1}])", "[]"), true},
      {"lookup file, no fileLength", reads<CfBulkResp>, with(bulk, R"("fileLength":3,)", ""),
       false},
      {"project", reads<Env<CfMod>>, "{\"data\":" + mod_json() + "}", true},
      {"project id beyond 32 bits", reads<Env<CfMod>>,
       "{\"data\":" + with(mod_json(), R"("id":1)", R"("id":4294967296)") + "}", false},
      {"screenshots null", reads<Env<CfMod>>,
       "{\"data\":" + mod_json(R"(,"screenshots":null)") + "}", false},
      {"screenshot without url", reads<Env<CfMod>>,
       "{\"data\":" + mod_json(R"(,"screenshots":[{"title":"t"}])") + "}", false},
      {"classId as text", reads<Env<CfMod>>, "{\"data\":" + mod_json(R"(,"classId":"4471")") + "}",
       false},
      {"search, one project without summary", reads<ListEnv<CfMod>>,
       "{\"data\":[" + mod_json() + "," + with(mod_json(), R"("summary":"S",)", "") + "]}", false},
      {"list, pagination null", reads<ListEnv<CfMod>>, R"({"data":[],"pagination":null})", true},
      {"list, pagination without data", reads<ListEnv<CfMod>>,
       R"({"pagination":{"index":0,"pageSize":1,"totalCount":0}})", false},
      {"pagination without resultCount", reads<ListEnv<CfMod>>,
       R"({"data":[],"pagination":{"index":0,"pageSize":1,"totalCount":0}})", true},
      {"pagination without totalCount", reads<ListEnv<CfMod>>,
       R"({"data":[],"pagination":{"index":0,"pageSize":1,"resultCount":0}})", false},
      {"listing file", reads<Env<CfFile>>, "{\"data\":" + std::string(kListingFile) + "}", true},
      {"listing file id beyond 32 bits", reads<Env<CfFile>>,
       "{\"data\":" + with(kListingFile, R"("id":9)", R"("id":4294967296)") + "}", false},
      {"listing file, gameVersions null", reads<Env<CfFile>>,
       "{\"data\":" + with(kListingFile, R"(["1.20.1"])", "null") + "}", false},
      {"listing file, no fileName", reads<Env<CfFile>>,
       "{\"data\":" + with(kListingFile, R"("fileName":"p.zip",)", "") + "}", false},
      {"bulk file without id", reads<BulkResp>, R"({"data":[{"downloadUrl":null}]})", false},
      {"bulk answer without data", reads<BulkResp>, "{}", false},
      {"bulk file, id only", reads<BulkResp>, R"({"data":[{"id":1}]})", true},
      {"bulk hash, algo negative", reads<BulkResp>,
       R"({"data":[{"id":1,"hashes":[{"value":"a","algo":-1}]}]})", false},
      {"project lookup, classId null", reads<ModsResp>, R"({"data":[{"id":1,"classId":null}]})",
       true},
      {"project lookup, no id", reads<ModsResp>, R"({"data":[{"classId":6}]})", false},
  };
  // A mismatch does not stop the loop, so the later rows still run; the name and text printed with
  // it identify the row.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.ok) << c.what << ": " << c.text;
}

TEST(CurseForgeRecords, OptionalKeysReadAsAbsentAndFailuresSayWhere) {
  const auto manifest = read_answer<CfManifest>(
      with(kManifest, R"("fileID":7)", R"("projectID":1,"fileID":4294967296)"));
  ASSERT_TRUE(manifest) << manifest.error();
  // Cut to 32 bits, 4294967296 would come out as 0.
  EXPECT_EQ(manifest->files.at(0).fileID, 4294967296u);
  EXPECT_EQ(manifest->minecraft.modLoaders.at(0).id, "forge-47.2.0");

  // The first pass leaves the optional keys out and the second gives three of them as null; both
  // must read as absent. `screenshots` is missing in both and reads as an empty list because its
  // field is defaulted.
  for (const std::string extra : {"", R"(,"allowModDistribution":null,"logo":null,"links":null)"}) {
    const auto mod = read_answer<CfMod>(mod_json(extra));
    ASSERT_TRUE(mod) << mod.error();
    EXPECT_EQ(mod->allowModDistribution, std::nullopt);
    EXPECT_FALSE(mod->logo);
    EXPECT_FALSE(mod->links);
    EXPECT_TRUE(mod->screenshots.empty());
    EXPECT_EQ(mod->classId, std::nullopt);
  }
  const auto full = read_answer<CfMod>(mod_json(
      R"(,"allowModDistribution":false,"logo":{},"classId":4471,"screenshots":[{"url":"u"}])"));
  ASSERT_TRUE(full) << full.error();
  // Comparing with `false` also fails for an empty optional, so this tells a stated refusal from a
  // key that was not given.
  EXPECT_EQ(full->allowModDistribution, false);
  // An empty object gives a logo without a url, which is not the same as no logo, so a caller has
  // to test both levels.
  ASSERT_TRUE(full->logo);
  EXPECT_EQ(full->logo->url, std::nullopt);
  EXPECT_EQ(full->classId, 4471u);
  ASSERT_EQ(full->screenshots.size(), 1u);
  EXPECT_EQ(full->screenshots[0].title, std::nullopt);

  // A missing `gameVersions` reads as an empty list, whereas null in its place is refused in the
  // table above.
  const auto file = read_answer<CfFile>(with(kListingFile, R"(,"gameVersions":["1.20.1"])", ""));
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(file->gameVersions.empty());

  const auto missing = read_answer<ListEnv<CfMod>>(
      "{\"data\":[\n" + with(mod_json(), R"("summary":"S",)", "") + "]}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("`summary`"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find(" at line 2 column "), std::string::npos) << missing.error();
}

TEST(CurseForgeApi, QueriesAndGameVersionLists) {
  // Text is escaped by UTF-8 byte: a space becomes %20 and not a plus sign, and é its two bytes
  // %C3%A9. The characters `-._~` pass unchanged, an empty value still leaves `empty=`, and the
  // pairs keep their order.
  EXPECT_EQ(build_query({{"searchFilter", "a b é"}, {"k", "-._~Az09"}, {"empty", ""}}),
            "searchFilter=a%20b%20%C3%A9&k=-._~Az09&empty=");

  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
  };
  // In the first row " NeoForge " is trimmed and lower-cased, `Forge` and `forge` give one entry,
  // and the side tags drop out of both lists. The second shows that `LiteLoader` and `Java 17`
  // stay with the game versions. The third shows that `Vanilla` does too, and that repeated game
  // versions are kept.
  const Case cases[] = {
      {{"1.20.1", "Forge", "Client", " NeoForge ", "forge", "Server", "1.20"},
       {"1.20.1", "1.20"},
       {"forge", "neoforge"}},
      {{"Fabric", "Quilt", "LiteLoader", "Java 17"},
       {"LiteLoader", "Java 17"},
       {"fabric", "quilt"}},
      {{"Vanilla", "1.20.1", "1.20.1"}, {"Vanilla", "1.20.1", "1.20.1"}, {}},
  };
  for (const auto& c : cases) {
    const auto split = split_game_versions(c.tags);
    EXPECT_EQ(split.game_versions, c.game_versions) << ::testing::PrintToString(c.tags);
    EXPECT_EQ(split.loaders, c.loaders) << ::testing::PrintToString(c.tags);
  }
}

}  // namespace
}  // namespace quarnel::mods::modpack::cf_api
