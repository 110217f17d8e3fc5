// The assets step against the synthetic mirror: reuse, progress, legacy copies and bad indexes.
#include "versions/assets.hpp"

#include <gtest/gtest.h>

#include "versions/strict_json.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

class Assets : public ::testing::Test, protected test::InstallHarness {
 protected:
  // Serves an index under a fresh id and answers its reference.
  AssetIndexRef index(const json& doc) {
    const std::string id = fmt::format("t{}", ++counter);
    const json served = m.serve_file("/indexes/" + id + ".json", doc.dump());
    return {id, served["url"], served["sha1"], std::nullopt, served["size"]};
  }
  Result<void> run(const AssetIndexRef& ref, std::optional<fs::path> game_dir = std::nullopt) {
    return install_assets(app, "v", ref, game_dir, bytes);
  }
  std::vector<std::string> fetched() {
    std::vector<std::string> out;
    for (const auto& p : payloads("download-progress")) out.push_back(p["url"]);
    return out;
  }
  fs::path assets() { return dir.path() / "assets"; }

  std::atomic<std::uint64_t> bytes{0};
  int counter = 0;
};

TEST_F(Assets, ObjectsAreReusedByDigestAndEachFinishedNameIsReported) {
  const std::string a = "object a", b = "object bb", c = "object ccc";
  // Declared sizes, not the bytes on the wire, are what the counter adds.
  const json objects = {
      {"x/a", {{"hash", m.asset_object(a)}, {"size", 100}}},
      {"x/b", {{"hash", m.asset_object(b)}, {"size", 20}}},
      {"x/b-again", {{"hash", testing::sha1_hex(b)}, {"size", 20}}},
      {"x/c", {{"hash", m.asset_object(c)}, {"size", 3}}},
  };
  const auto ref = index({{"objects", objects}});
  const std::string stored = testing::sha1_hex(a);
  write_file(assets() / "objects" / stored.substr(0, 2) / stored, a);

  ASSERT_TRUE(run(ref));
  auto events = payloads("install-progress");
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "assets");
    EXPECT_EQ(events[i]["version_id"], "v");
    EXPECT_EQ(events[i]["files_done"], i + 1);
    EXPECT_EQ(events[i]["files_total"], 4);
    EXPECT_TRUE(events[i]["current_step"].is_null());
  }
  EXPECT_EQ(events.back()["bytes_done"], 23.0);
  EXPECT_EQ(bytes, 23u);
  EXPECT_EQ(fetched().size(), 3u) << "the index and two objects, one fetch for a shared hash";
  const std::string index_text = json{{"objects", objects}}.dump();
  EXPECT_EQ(read_file(assets() / "indexes" / (ref.id + ".json")), index_text);

  clear();
  bytes = 0;
  ASSERT_TRUE(run(ref));
  EXPECT_TRUE(fetched().empty()) << "a second run fetches nothing, the index neither";
  events = payloads("install-progress");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back()["bytes_done"], 0.0);

  write_file(assets() / "indexes" / (ref.id + ".json"), "{}");
  clear();
  ASSERT_TRUE(run(ref));
  EXPECT_EQ(fetched(), std::vector<std::string>{ref.url}) << "a changed index is fetched again";
}

TEST_F(Assets, AnEmptyIndexSucceedsSilently) {
  ASSERT_TRUE(run(index({{"objects", json::object()}})));
  EXPECT_TRUE(payloads("install-progress").empty());
}

TEST_F(Assets, VirtualIndexesKeepCopiesCurrentByLength) {
  const std::string sound = "a sound";
  const std::string hash = m.asset_object(sound);
  const json objects = {{"s/step.ogg", {{"hash", hash}, {"size", sound.size()}}},
                        {"a\\b.png", {{"hash", hash}, {"size", sound.size()}}},
                        {"../x", {{"hash", hash}, {"size", sound.size()}}},
                        {"/x", {{"hash", hash}, {"size", sound.size()}}},
                        {"C:/x", {{"hash", hash}, {"size", sound.size()}}},
                        {"", {{"hash", hash}, {"size", sound.size()}}}};
  const auto ref = index({{"objects", objects}, {"virtual", true}});
  ASSERT_TRUE(run(ref));
  const fs::path virt = assets() / "virtual" / ref.id;
  EXPECT_EQ(read_file(virt / "s/step.ogg"), sound);
  EXPECT_EQ(read_file(virt / "a/b.png"), sound);
  EXPECT_EQ(payloads("install-progress").back()["files_done"], 6) << "skipped names still count";
  std::vector<std::string> skipped;
  for (const auto& line : log)
    if (line.starts_with("assets: skipping")) skipped.push_back(line);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         R"(assets: skipping unsafe logical asset path "")",
                         R"(assets: skipping unsafe logical asset path "../x")",
                         R"(assets: skipping unsafe logical asset path "/x")",
                         R"(assets: skipping unsafe logical asset path "C:/x")",
                     }));

  write_file(virt / "s/step.ogg", "A SOUND");  // as long as the object: judged current
  write_file(virt / "a/b.png", "short");
  ASSERT_TRUE(run(ref));
  EXPECT_EQ(read_file(virt / "s/step.ogg"), "A SOUND");
  EXPECT_EQ(read_file(virt / "a/b.png"), sound);
}

TEST_F(Assets, MapToResourcesCopiesIntoTheGameFolderOnly) {
  const std::string icon = "an icon";
  const json objects = {{"icons/i.png", {{"hash", m.asset_object(icon)}, {"size", icon.size()}}}};
  const auto ref = index({{"objects", objects}, {"map_to_resources", true}, {"virtual", true}});
  ASSERT_TRUE(run(ref));
  EXPECT_FALSE(fs::exists(assets() / "virtual" / ref.id));
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format(
                     "assets: index {} is map_to_resources but no game_dir was supplied \u2014 "
                     "skipping per-instance resources mirror (legacy 1.7.3\u20131.7.9)",
                     ref.id)}));
  const fs::path game = dir.path() / "game";
  ASSERT_TRUE(run(ref, game));
  EXPECT_EQ(read_file(game / "resources/icons/i.png"), icon);
  EXPECT_FALSE(fs::exists(assets() / "virtual" / ref.id));
}

TEST_F(Assets, BadIndexesFailWithoutTouchingAnythingOutsideTheFolder) {
  struct Row {
    const char* name;
    std::string text;
    std::string details_start;
  } rows[] = {
      {"not JSON", "not json", "parse: "},
      {"no objects", R"({"virtual": true})", "parse: "},
      {"a key twice", R"({"objects": {}, "objects": {}})", "parse: "},
      {"a short hash", R"({"objects": {"x": {"hash": "a", "size": 1}}})", "asset x has"},
      {"a hash that climbs",
       R"({"objects": {"x": {"hash": "../../../../../../../../x/y", "size": 1}}})", "asset x has"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = fmt::format("bad{}", ++counter);
    const json served = m.serve_file("/indexes/" + id + ".json", row.text);
    auto r = run({id, served["url"], served["sha1"], std::nullopt, 0});
    ASSERT_FALSE(r);
    const auto* io = r.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << r.error().debug();
    EXPECT_EQ(io->path, (assets() / "indexes" / (id + ".json")).string());
    EXPECT_TRUE(io->details.starts_with(row.details_start)) << io->details;
  }
  for (const std::string id : {"..", "../escape", "a/b", "C:x"}) {
    const json served =
        m.serve_file("/indexes/unsafe.json", json{{"objects", json::object()}}.dump());
    EXPECT_FALSE(run({id, served["url"], served["sha1"], std::nullopt, 0})) << id;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "escape.json"));
  EXPECT_FALSE(fs::exists(assets() / "escape.json"));
}

TEST(AssetIndexText, ThePlainReaderTakesOnlyWhatTheGeneralReaderReadsTheSame) {
  struct Row {
    const char* text;
    bool plain;  // read by the plain reader
    bool reads;  // read at all
  } rows[] = {
      {R"({"objects": {"a/b": {"hash": "h1", "size": 3}, "c": {"size": 0, "hash": "h2"}}})", true,
       true},
      {" {\n\t\"virtual\" : true ,\r\n \"objects\":{}, \"map_to_resources\": false} \n", true,
       true},
      {R"({"objects": {"x": {"hash": "h", "size": 18446744073709551615}}})", true, true},
      // Left to the general reader, which reads them.
      {R"({"objects": {"a\u0041": {"hash": "h", "size": 1}}})", false, true},
      {"{\"objects\": {\"caf\xc3\xa9\": {\"hash\": \"h\", \"size\": 1}}}", false, true},
      {R"({"objects": {"x": {"hash": "h", "size": 1, "extra": 2}}})", false, true},
      {R"({"objects": {}, "extra": []})", false, true},
      // Refused by both.
      {R"({"objects": {"x": {"hash": "h", "size": 1}, "x": {"hash": "h", "size": 1}}})", false,
       false},
      {R"({"objects": {}, "objects": {}})", false, false},
      {R"({"objects": {"x": {"hash": "h", "size": -1}}})", false, false},
      {R"({"objects": {"x": {"hash": "h", "size": 1.5}}})", false, false},
      {R"({"objects": {"x": {"hash": "h", "size": 01}}})", false, false},
      {R"({"objects": {"x": {"hash": "h", "size": 18446744073709551616}}})", false, false},
      {R"({"objects": {"x": {"hash": "h"}}})", false, false},
      {R"({"objects": {"x": {"hash": "h", "size": 1},}})", false, false},
      {R"({"objects": {}, "virtual": null})", false, false},
      {R"({"objects": {}} x)", false, false},
      {"\xef\xbb\xbf{\"objects\": {}}", false, false},
      {R"({"virtual": true})", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto plain = read_plain_asset_index(row.text);
    const auto general = read_strict<AssetIndex>(row.text);
    EXPECT_EQ(plain.has_value(), row.plain);
    EXPECT_EQ(general.has_value(), row.reads);
    EXPECT_EQ(parse_asset_index(row.text).has_value(), row.reads);
    if (!plain || !general) continue;
    EXPECT_EQ(plain->map_to_resources, general->map_to_resources);
    EXPECT_EQ(plain->is_virtual, general->is_virtual);
    ASSERT_EQ(plain->objects.size(), general->objects.size());
    for (auto a = plain->objects.begin(), b = general->objects.begin(); a != plain->objects.end();
         ++a, ++b) {
      EXPECT_EQ(a->first, b->first);
      EXPECT_EQ(a->second.hash, b->second.hash);
      EXPECT_EQ(a->second.size, b->second.size);
    }
  }
}

}  // namespace
}  // namespace quarnel::versions
