// How catalogue answers are read: strictly, in one go, with the failure's place.
#include <gtest/gtest.h>


#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/hangar.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "network/allowlist.hpp"

namespace quarnel::mods {
namespace {

struct Case {
  const char* name;
  std::string body;
  const char* failure;  // a part of the message; nullptr: reads
};

// T cannot be deduced from the cases, so each call names it. A body that should fail but reads
// ends this table through ASSERT, since there is no error text to search; a mismatch in an EXPECT
// lets the remaining cases run.
template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto read = read_answer<T>(c.body);
    if (!c.failure) {
      // The streamed read.error() is evaluated only when the check fails, because gtest skips the
      // operands of a passed check.
      EXPECT_TRUE(read) << c.name << ": " << read.error();
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().find(c.failure), std::string::npos) << c.name << ": " << read.error();
    // A failure must also carry its position, whatever its kind.
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.name << ": " << read.error();
  }
}

const std::string kHit =
    R"({"project_id":"p","slug":"s","title":"T","description":"d","downloads":1,"author":"a"})";

// Leaves `limit` out on purpose, so that a case can add it, double it or omit it through `tail`,
// which lands just before the closing brace.
std::string search(const std::string& tail) {
  return R"({"hits":[)" + kHit + R"(],"total_hits":1,"offset":0)" + tail + "}";
}

TEST(ModrinthAnswers, AreReadStrictly) {
  // The two counts straddle the limit of an unsigned 32-bit integer: 4294967295 is 2^32 - 1 and
  // reads, one more is refused. The cut at 30 characters falls inside the member name "slug", with
  // a string, two objects and an array still open.
  run<modrinth::SearchResponse>({
      {"whole page", search(R"(,"limit":10)"), nullptr},
      {"missing limit", search(""), "missing field `limit`"},
      {"limit twice", search(R"(,"limit":10,"limit":10)"), "duplicate field `limit`"},
      {"beyond 32 bits", R"({"hits":[],"total_hits":4294967296,"offset":0,"limit":1})",
       "u32"},
      {"largest 32 bits", R"({"hits":[],"total_hits":4294967295,"offset":0,"limit":1})", nullptr},
      {"text after the value", search(R"(,"limit":10)") + " x", "trailing characters"},
      {"cut off", search(R"(,"limit":10)").substr(0, 30), "EOF"},
      {"unknown members skipped", search(R"(,"limit":10,"extra":{"a":[1,{"b":null}]})"), nullptr},
  });
  // An object left open: each case appends its members and the closing brace.
  const std::string project_head =
      R"({"id":"i","slug":"s","title":"t","description":"d","body":"b","downloads":3,"team":"tm")";
  // Absent and null are different things here. A missing gallery reads as an empty list but a null
  // one is refused, whereas `icon_url` and `source_url` accept null. Counts must be written as
  // integers, so 12.0 and 1e3 fail although both are whole numbers; an ordering may be negative.
  run<modrinth::Project>({
      {"lists default to empty", project_head + "}", nullptr},
      {"null gallery", project_head + R"(,"gallery":null})", "invalid type: null"},
      {"null icon", project_head + R"(,"icon_url":null,"source_url":null})", nullptr},
      {"null body", R"({"id":"i","slug":"s","title":"t","description":"d","body":null,"downloads":3,"team":"t"})",
       "invalid type: null"},
      {"id twice", project_head + R"(,"id":"i"})", "duplicate field `id`"},
      {"float downloads", R"({"id":"i","slug":"s","title":"t","description":"d","body":"b","downloads":12.0,"team":"t"})",
       "invalid type"},
      {"exponent downloads", R"({"id":"i","slug":"s","title":"t","description":"d","body":"b","downloads":1e3,"team":"t"})",
       "invalid type"},
      {"negative ordering", project_head + R"(,"gallery":[{"url":"https://x","ordering":-4}]})",
       nullptr},
  });
  const std::string file = R"({"url":"u","filename":"f","hashes":{"sha1":"a"},"size":1,"primary":true})";
  // `files` is spliced into the build's file array and `extra` after its last member. The answer
  // is a bare array, with no page object around it.
  const auto version = [](const std::string& files, const std::string& extra) {
    return R"([{"id":"v","project_id":"p","name":"n","version_number":"1","game_versions":[],)"
           R"("loaders":[],"files":[)" +
           files + R"(],"dependencies":[])" + extra + "}]";
  };
  // A sha1 is required of a file even when it has another digest, and its lack fails the read. A
  // dependency may have a null project and no version, but it must say its type.
  run<std::vector<modrinth::Version>>({
      {"a build", version(file, ""), nullptr},
      {"without primary", version(R"({"url":"u","filename":"f","hashes":{"sha1":"a"},"size":1})", ""),
       "missing field `primary`"},
      {"only other digests",
       version(R"({"url":"u","filename":"f","hashes":{"sha512":"a"},"size":1,"primary":true})", ""),
       "missing field `sha1`"},
      {"negative size",
       version(R"({"url":"u","filename":"f","hashes":{"sha1":"a"},"size":-1,"primary":true})", ""),
       "u64"},
      {"dependency without project",
       R"([{"id":"v","project_id":"p","name":"n","version_number":"1","game_versions":[],"loaders":[],"files":[],"dependencies":[{"project_id":null,"dependency_type":"required"}]}])",
       nullptr},
      {"dependency without kind",
       R"([{"id":"v","project_id":"p","name":"n","version_number":"1","game_versions":[],"loaders":[],"files":[],"dependencies":[{"project_id":"x"}]}])",
       "missing field `dependency_type`"},
  });
}

TEST(CurseForgeAnswers, AreReadStrictly) {
  const std::string mod =
      R"({"id":1,"slug":"s","name":"n","summary":"m","downloadCount":5,"authors":[],"links":{}})";
  // Pagination may be left out as a whole, yet once present it must be complete. Digits inside a
  // string are not converted to a number.
  run<curseforge::ListEnvelope<curseforge::Mod>>({
      {"a page without pagination", R"({"data":[)" + mod + "]}", nullptr},
      {"null links", R"({"data":[{"id":1,"slug":"s","name":"n","summary":"m","downloadCount":5,"authors":[],"links":null}]})",
       "invalid type: null"},
      {"pagination short of a counter",
       R"({"data":[],"pagination":{"index":0,"pageSize":1,"resultCount":0}})",
       "missing field `totalCount`"},
      {"id as digits in a string", R"({"data":[{"id":"1"}]})", "invalid type"},
  });
  // The same envelope also carries plain text. A doubled `data` is refused instead of letting one
  // of the two win silently.
  run<curseforge::Envelope<std::string>>({
      {"html text", R"({"data":"<p>x</p>"})", nullptr},
      {"data twice", R"({"data":"a","data":"b"})", "duplicate field `data`"},
  });
}

TEST(HangarAnswers, AreReadStrictly) {
  const std::string project =
      R"({"name":"n","namespace":{"owner":"o","slug":"s"},"stats":{"downloads":2,"stars":1}})";
  run<hangar::Page<hangar::Project>>({
      {"a page", R"({"pagination":{"count":1,"limit":1,"offset":0},"result":[)" + project + "]}",
       nullptr},
      {"pagination without offset", R"({"pagination":{"count":1,"limit":1},"result":[]})",
       "missing field `offset`"},
      {"negative downloads",
       R"({"pagination":{"count":1,"limit":1,"offset":0},"result":[{"name":"n","namespace":{"owner":"o","slug":"s"},"stats":{"downloads":-1}}]})",
       "u64"},
  });
  // `downloads` is the whole object keyed by platform name, so a case can describe several
  // platforms at once.
  const auto versions = [](const std::string& downloads) {
    return R"({"pagination":{"count":1,"limit":25,"offset":0},"result":[{"name":"1.0","downloads":)" +
           downloads + "}]}";
  };
  // Strictness covers every platform's entry: the numeric name under VELOCITY fails the page, even
  // though hangar_version passes over a build offered for VELOCITY alone.
  run<hangar::Page<hangar::Version>>({
      {"external download", versions(R"({"PAPER":{"fileInfo":null,"externalUrl":"https://e"}})"), nullptr},
      {"file info without digest", versions(R"({"PAPER":{"fileInfo":{"name":"a.jar","sizeBytes":1}}})"),
       "missing field `sha256Hash`"},
      {"malformed entry under another platform",
       versions(R"({"PAPER":{},"VELOCITY":{"fileInfo":{"name":1}}})"), "invalid type"},
      {"second value after the page", versions("{}") + "{}", "trailing characters"},
  });
}

// One page with three builds: "a" has no PAPER download, "b" is hosted by the catalogue and "c"
// only points elsewhere.
TEST(HangarAnswers, BuildsBecomePaperVersions) {
  auto page = read_answer<hangar::Page<hangar::Version>>(
      R"({"pagination":{"count":3,"limit":25,"offset":0},"result":[
        {"name":"a","downloads":{"VELOCITY":{"downloadUrl":"https://x"}}},
        {"name":"b","createdAt":"2024","downloads":{"PAPER":{"downloadUrl":"https://d/b.jar",
          "fileInfo":{"name":"b.jar","sizeBytes":2048.0,"sha256Hash":"ABCDEF"}}},
          "platformDependencies":{"VELOCITY":["3"]}},
        {"name":"c","downloads":{"PAPER":{"externalUrl":"https://ext"}},
          "platformDependencies":{"PAPER":["1.20","1.21"]}}]})");
  ASSERT_TRUE(page) << page.error();
  // No PAPER download means no version at all, not an empty one.
  EXPECT_FALSE(hangar_version(page->result[0], "p"));
  const auto hosted = hangar_version(page->result[1], "p");
  ASSERT_TRUE(hosted);
  // The digest comes out in lower case, and the size arrives as 2048.0, so this field accepts a
  // fraction point that Modrinth's download count does not.
  EXPECT_EQ(hosted->primary_file.sha256, "abcdef");
  EXPECT_TRUE(hosted->primary_file.distribution_allowed);
  EXPECT_EQ(hosted->primary_file.size, 2048);
  // The build lists game versions for VELOCITY only, and those must not be taken for PAPER's.
  EXPECT_TRUE(hosted->mc_versions.empty());
  const auto external = hangar_version(page->result[2], "p");
  ASSERT_TRUE(external);
  // An external download keeps its address but has no file name and may not be fetched by the
  // launcher, which is what the cleared flag records.
  EXPECT_EQ(external->primary_file.filename, "");
  EXPECT_EQ(external->primary_file.url, "https://ext");
  EXPECT_FALSE(external->primary_file.distribution_allowed);
  EXPECT_EQ(external->mc_versions, (std::vector<std::string>{"1.20", "1.21"}));
}

TEST(CurseForgeAnswers, ModsAndFilesMapIntoTheSharedModel) {
  auto mod = read_answer<curseforge::Mod>(
      R"({"id":42,"slug":"s","name":"n","summary":"m","downloadCount":5,"authors":[],"links":{},
          "latestFilesIndexes":[{"gameVersion":"1.20","modLoader":4},{"gameVersion":"1.20","modLoader":1},
                                {"gameVersion":"1.19","modLoader":4}],
          "categories":[{"name":"API and Library"}]})");
  ASSERT_TRUE(mod) << mod.error();
  const auto summary = cf_mod_to_summary(*mod);
  EXPECT_EQ(summary.project_id, "42");
  EXPECT_EQ(summary.author, "");
  // The index rows carry loaders 4, 1 and 4; the repeat adds nothing, so two loaders remain.
  EXPECT_EQ(summary.loaders, (std::vector{instances::LoaderKind::Fabric, instances::LoaderKind::Forge}));
  EXPECT_EQ(summary.library, true);
  // One row without a loader makes the whole list unset: the answer becomes "not known" where a
  // partial list would look complete.
  mod->latestFilesIndexes.push_back({"1.18", std::nullopt});
  EXPECT_FALSE(cf_mod_to_summary(*mod).loaders);

  auto file = read_answer<curseforge::File>(
      R"({"id":7,"modId":42,"displayName":"d","fileName":"x-fabric.jar","fileLength":9,
          "hashes":[{"value":"md5","algo":2},{"value":"sha","algo":1}],
          "gameVersions":["1.20.1","Fabric","Client","Quilt","fabric"],"downloadUrl":"",
          "isAvailable":true,"releaseType":1,
          "dependencies":[{"modId":1,"relationType":3},{"modId":2,"relationType":4},{"modId":3,"relationType":1}]})");
  ASSERT_TRUE(file) << file.error();
  const auto build = cf_file_to_version(*file, "42");
  // `gameVersions` mixes game versions, loaders and other tags. "1.20.1" alone counts as a
  // version, "Fabric" and "fabric" give one loader, and "Client" goes to neither list.
  EXPECT_EQ(build.mc_versions, std::vector<std::string>{"1.20.1"});
  EXPECT_EQ(build.loaders, (std::vector{instances::LoaderKind::Fabric, instances::LoaderKind::Quilt}));
  // The digest is chosen by its `algo` and not by position: the wanted one stands second.
  EXPECT_EQ(build.primary_file.sha1, "sha");
  EXPECT_FALSE(build.primary_file.distribution_allowed);  // an empty address cannot download
  // Three relations go in and two come out, in order. The size is asserted first because the lines
  // below index into the list.
  ASSERT_EQ(build.deps.size(), 2u);
  EXPECT_EQ(build.deps[0].kind, DepKind::Required);
  EXPECT_EQ(build.deps[1].kind, DepKind::Embedded);

  // Uploaded names keep their spaces in the CDN address; the address must still be a URL.
  file->downloadUrl = "https://edge.forgecdn.net/files/1/2/Bright Blocks  1.21.zip";
  const auto spaced = cf_file_to_version(*file, "42");
  // Two spaces in a row become two "%20", since collapsing them would name another file.
  EXPECT_EQ(spaced.primary_file.url, "https://edge.forgecdn.net/files/1/2/Bright%20Blocks%20%201.21.zip");
  EXPECT_EQ(network::url_host(spaced.primary_file.url), "edge.forgecdn.net");
}

}  // namespace
}  // namespace quarnel::mods
