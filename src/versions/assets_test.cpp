// The assets step against the synthetic mirror: reuse, progress, legacy copies and bad indexes.
#include "versions/assets.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "versions/log_config.hpp"
#include "versions/strict_json.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Runs install_assets into a temporary data root and checks the files left there, the events sent
// and the lines logged. A test builds an index document, has index() serve it, passes the
// reference to run() and, for the launch path, follows with read_asset_index and
// copy_legacy_assets on what the run stored. Stored files, the log, recorded events and the byte
// counter carry over from one run to the next within a test, so a test that counts only its second
// run has to reset them between the two. The last test needs no folder and compares the two index
// readers on text alone.
class Assets : public ::testing::Test, protected test::InstallHarness {
 protected:
  // Serves an index under a fresh id and answers its reference.
  AssetIndexRef index(const json& doc) {
    // The counter is raised before use, so ids run t1, t2 and on. A repeated id would find the
    // earlier index file on disk and the earlier copies under virtual/<id>.
    const std::string id = fmt::format("t{}", ++counter);
    const json served = m.serve_file("/indexes/" + id + ".json", doc.dump());
    // The digest is that of the served bytes; install_assets compares the index file on disk with
    // it to decide whether to fetch.
    return {id, served["url"], served["sha1"], std::nullopt, served["size"]};
  }
  // The byte counter is handed over by reference and only ever added to, so a second run continues
  // from the first one's sum unless the test sets it back to zero.
  Result<void> run(const AssetIndexRef& ref, std::optional<fs::path> game_dir = std::nullopt) {
    return install_assets(app, "v", ref, game_dir, bytes);
  }
  // The URLs come from the progress events, not from the server. Payloads this small are taken to
  // give one event per fetch, which is what lets the tests compare counts and whole lists.
  std::vector<std::string> fetched() {
    std::vector<std::string> out;
    for (const auto& p : payloads("download-progress")) out.push_back(p["url"]);
    return out;
  }
  fs::path assets() { return dir.path() / "assets"; }

  std::atomic<std::uint64_t> bytes{0};
  int counter = 0;
};

// Four names share three hashes, and object a is on disk beforehand. Its 100 bytes are never added
// because a reused object is placed with 0; b adds 20 with its first name and 0 with x/b-again,
// and c adds 3, which makes 23.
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
  // The provider step finds this file by its digest and answers with no download, yet still
  // reports the name as finished.
  write_file(assets() / "objects" / stored.substr(0, 2) / stored, a);

  ASSERT_TRUE(run(ref));
  auto events = payloads("install-progress");
  // One event for each name, not for each hash: the two names of b give two.
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "assets");
    EXPECT_EQ(events[i]["version_id"], "v");
    // Downloads finish in any order, but the count is raised and the event sent under one lock, so
    // the numbers arrive as 1, 2, 3, 4 without gaps.
    EXPECT_EQ(events[i]["files_done"], i + 1);
    EXPECT_EQ(events[i]["files_total"], 4);
    EXPECT_TRUE(events[i]["current_step"].is_null());
  }
  EXPECT_EQ(events.back()["bytes_done"], 23.0);
  EXPECT_EQ(bytes, 23u);
  EXPECT_EQ(fetched().size(), 3u) << "the index and two objects, one fetch for a shared hash";
  const std::string index_text = json{{"objects", objects}}.dump();
  // The index is kept as the bytes that were served, not written anew from the parsed form;
  // otherwise its digest would no longer match the reference on the next run.
  EXPECT_EQ(read_file(assets() / "indexes" / (ref.id + ".json")), index_text);

  clear();
  // Without this the last event of the second run would still show 23 instead of 0.
  bytes = 0;
  ASSERT_TRUE(run(ref));
  EXPECT_TRUE(fetched().empty()) << "a second run fetches nothing, the index neither";
  events = payloads("install-progress");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back()["bytes_done"], 0.0);

  // This text has another digest and also lacks the required objects key, so the run can succeed
  // only by replacing it. The objects are still stored, which leaves the index as the sole fetch.
  write_file(assets() / "indexes" / (ref.id + ".json"), "{}");
  clear();
  ASSERT_TRUE(run(ref));
  EXPECT_EQ(fetched(), std::vector<std::string>{ref.url}) << "a changed index is fetched again";
}

// No names means no jobs, and progress is sent only from the placing of a job's names, so not even
// a 0 of 0 event appears.
TEST_F(Assets, AnEmptyIndexSucceedsSilently) {
  ASSERT_TRUE(run(index({{"objects", json::object()}})));
  EXPECT_TRUE(payloads("install-progress").empty());
}

// All six names share one hash, so there is one job and one fetch. The backslash in a\b.png has to
// be escaped in the served JSON, which takes this index out of the plain reader's shape and
// through the general one.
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
  // The finished count is raised after the copy step whether or not the name was usable, so
  // progress still reaches the total.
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
  // Five bytes against the object's seven: the length differs, so this copy is made again while
  // the one above is left alone.
  write_file(virt / "a/b.png", "short");
  // The object is reused by digest this time, but reuse goes through the same placing step, so the
  // copies are checked again without a download.
  ASSERT_TRUE(run(ref));
  EXPECT_EQ(read_file(virt / "s/step.ogg"), "A SOUND");
  EXPECT_EQ(read_file(virt / "a/b.png"), sound);
}

// Both flags are set to show the precedence: map_to_resources is looked at first, and without a
// game folder it answers no target rather than falling back to the virtual one.
TEST_F(Assets, MapToResourcesCopiesIntoTheGameFolderOnly) {
  const std::string icon = "an icon";
  const json objects = {{"icons/i.png", {{"hash", m.asset_object(icon)}, {"size", icon.size()}}}};
  const auto ref = index({{"objects", objects}, {"map_to_resources", true}, {"virtual", true}});
  ASSERT_TRUE(run(ref));
  EXPECT_FALSE(fs::exists(assets() / "virtual" / ref.id));
  // The whole log is compared, so the notice is the only line the run may write; the object is
  // stored all the same.
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format(
                     "assets: index {} is map_to_resources but no game_dir was supplied \u2014 "
                     "skipping per-instance resources mirror (legacy 1.7.3\u20131.7.9)",
                     ref.id)}));
  const fs::path game = dir.path() / "game";
  ASSERT_TRUE(run(ref, game));
  EXPECT_EQ(read_file(game / "resources/icons/i.png"), icon);
  EXPECT_FALSE(fs::exists(assets() / "virtual" / ref.id));
}

// Every entry under `top` by relative path: a file's bytes, a link's target, "/" for a folder.
std::map<std::string, std::string> tree(const fs::path& top) {
  std::map<std::string, std::string> out;
  // The iterator does not descend into linked folders by default, so a link shows up as one entry
  // and its target's contents stay out of the map.
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    const std::string rel = fs::relative(e.path(), top).string();
    // The link test has to come first: is_directory follows links and would report a link to a
    // folder as a plain folder.
    out[rel] = e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
               : e.is_directory() ? "/"
                                  : read_file(e.path());
  }
  return out;
}

// A link planted where a copy, one of the folders on its way or the log configuration's folder
// goes: the copy replaces the link with a real folder or file, at install and at launch, and
// nothing outside the data root is written.
TEST_F(Assets, APlantedLinkAtACopyTargetIsReplacedAndNothingOutsideIsWritten) {
  const std::string calm_bytes = "calm music", step_bytes = "step sound";
  const std::string calm = m.asset_object(calm_bytes), step = m.asset_object(step_bytes);
  const json objects = {{"music/calm1.ogg", {{"hash", calm}, {"size", calm_bytes.size()}}},
                        {"sound/step.ogg", {{"hash", step}, {"size", step_bytes.size()}}}};
  const auto resources = index({{"objects", objects}, {"map_to_resources", true}});
  const auto virt = index({{"objects", objects}, {"virtual", true}});
  // For a target outside the assets folder only the resources folder and what lies below it are
  // checked for links; the game folder itself is opened as given.
  const fs::path game = dir.path() / "instances/i/.minecraft";
  const fs::path virt_dir = assets() / "virtual" / virt.id;
  const LoggingFile config{"client-1.7.xml", m.log_config["file"]["sha1"],
                           m.log_config["file"]["size"], m.log_config["file"]["url"]};
  const fs::path config_file = assets() / "log_configs/client-1.7.xml";

  // The reference and folder are captured by value because the closure is stored in a row and
  // called long after this call's parameters are gone.
  const auto install = [&](const AssetIndexRef& ref, std::optional<fs::path> game_dir) {
    return [&, ref, game_dir] { return run(ref, game_dir).map([](auto&&...) {}); };
  };
  const auto launch = [&](const AssetIndexRef& ref, fs::path target) {
    // The return type is spelled out because the two returns have different types, an error and a
    // mapped result. Nothing is downloaded here: the index and objects must already be stored.
    return [&, ref, target]() -> Result<void> {
      auto index = read_asset_index(assets(), ref.id);
      if (!index) return error::fail(std::move(index.error()));
      return copy_legacy_assets(assets(), *index, target).map([](auto&&...) {});
    };
  };
  ASSERT_TRUE(run(resources, game));  // stores the objects and indexes the launch reads
  ASSERT_TRUE(run(virt));
  const struct {
    const char* name;
    fs::path link;  // replaced by a link into the outside folder, or to its file
    bool to_file;
    std::function<Result<void>()> act;
    std::vector<std::pair<fs::path, std::string>> made;  // each file with its SHA-1
  } rows[] = {
      {"resources at install", game / "resources", false, install(resources, game),
       {{game / "resources/music/calm1.ogg", calm}, {game / "resources/sound/step.ogg", step}}},
      {"resources at launch", game / "resources", false, launch(resources, game / "resources"),
       {{game / "resources/music/calm1.ogg", calm}, {game / "resources/sound/step.ogg", step}}},
      {"a folder on the way", game / "resources/sound", false, install(resources, game),
       {{game / "resources/sound/step.ogg", step}}},
      {"a copy at install", game / "resources/music/calm1.ogg", true, install(resources, game),
       {{game / "resources/music/calm1.ogg", calm}}},
      {"a copy at launch", game / "resources/music/calm1.ogg", true,
       launch(resources, game / "resources"), {{game / "resources/music/calm1.ogg", calm}}},
      {"virtual", assets() / "virtual", false, install(virt, std::nullopt),
       {{virt_dir / "sound/step.ogg", step}}},
      {"virtual/<id>", virt_dir, false, install(virt, std::nullopt),
       {{virt_dir / "music/calm1.ogg", calm}, {virt_dir / "sound/step.ogg", step}}},
      {"a virtual folder", virt_dir / "sound", false, install(virt, std::nullopt),
       {{virt_dir / "sound/step.ogg", step}}},
      {"a virtual copy", virt_dir / "sound/step.ogg", true, install(virt, std::nullopt),
       {{virt_dir / "sound/step.ogg", step}}},
      {"log_configs", assets() / "log_configs", false,
       [&] { return ensure_log_config(hub, assets(), config).map([](bool) {}); },
       {{config_file, config.sha1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh outside folder for each row, so a stray write in one row cannot hide in the snapshot
    // of the next.
    testing::TempDir outside;
    write_file(outside.path() / "keep.txt", "the player's own");
    write_file(outside.path() / "calm1.ogg", "a longer file of the player's");
    // Clears whatever earlier rows left at this path; a missing path is no error. Copies elsewhere
    // in the tree stay, so a row lists only files it expects to find afterwards.
    fs::remove_all(row.link);
    fs::create_directories(row.link.parent_path());
    // A folder row links to the whole outside folder, where a write through the link would add
    // entries; a file row links to calm1.ogg, where it would change the bytes. Either would show
    // in the snapshot.
    fs::create_symlink(row.to_file ? outside.path() / "calm1.ogg" : outside.path(), row.link);
    const auto before = tree(outside.path());

    ASSERT_TRUE(row.act());
    EXPECT_EQ(tree(outside.path()), before);
    EXPECT_FALSE(fs::is_symlink(row.link));
    // is_directory follows links, so this means a real folder only together with the check above.
    EXPECT_EQ(fs::is_directory(row.link), !row.to_file);
    for (const auto& [file, sha1] : row.made)
      EXPECT_EQ(testing::sha1_hex(read_file(file)), sha1) << file;
  }
}

// A name the file system cannot hold in the target (one too long, a file of the player's where
// its folder goes, a folder where the copy goes) is skipped with a log line, as an unsafe one is,
// at install and at launch; the other names are copied and every name counts as finished.
TEST_F(Assets, ANameThatCannotBeMadeIsSkippedWithALogLine) {
  const std::string sound = "a sound";
  const json entry = {{"hash", m.asset_object(sound)}, {"size", sound.size()}};
  const std::string too_long = std::string(300, 'n') + ".ogg";
  // Deeper than any walk of the data root goes, though each level is short.
  std::string too_deep;
  // 300 folders and the file make 301 levels. The depth is checked before any folder is opened or
  // created, so no part of the chain appears.
  for (int i = 0; i < 300; ++i) too_deep += "d/";
  too_deep += "deep.ogg";
  const json objects = {{"ok.ogg", entry},
                        {too_long, entry},
                        {too_deep, entry},
                        {"sound/step.ogg", entry},
                        {"music/calm1.ogg", entry}};
  const auto ref = index({{"objects", objects}, {"map_to_resources", true}});
  const fs::path game = dir.path() / "instances/i/.minecraft";
  // A plain file is not treated like a planted link: it is left in place and the name that needs a
  // folder there is skipped.
  write_file(game / "resources/sound", "the player's own");
  fs::create_directories(game / "resources/music/calm1.ogg/inner");
  // Reads the log afresh at each call. The lines are sorted because the expected list is compared
  // element by element, so that list has to be written in sorted order too.
  const auto skipped = [&] {
    std::vector<std::string> out;
    for (const auto& line : log)
      if (line.starts_with("assets: skipping")) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto line = [](const std::string& name, const char* why) {
    return "assets: skipping logical asset path \"" + name + "\" that cannot be made here (" +
           why + ")";
  };
  const std::vector<std::string> expected = {line(too_deep, "File name too long"),
                                             line("music/calm1.ogg", "Is a directory"),
                                             line(too_long, "File name too long"),
                                             line("sound/step.ogg", "Not a directory")};

  ASSERT_TRUE(run(ref, game));
  EXPECT_EQ(read_file(game / "resources/ok.ogg"), sound);
  EXPECT_EQ(read_file(game / "resources/sound"), "the player's own");
  EXPECT_FALSE(fs::exists(game / "resources/d"));
  EXPECT_EQ(payloads("install-progress").back()["files_done"], 5);
  EXPECT_EQ(skipped(), expected);

  // With the copy still there it would be judged current and the launch would count 0 copies
  // instead of 1.
  fs::remove(game / "resources/ok.ogg");
  // The log has to be emptied as well, or skipped() would answer with the install's four lines on
  // top of the launch's.
  clear();
  auto stored = read_asset_index(assets(), ref.id);
  ASSERT_TRUE(stored);
  auto copied = copy_legacy_assets(assets(), *stored, game / "resources");
  ASSERT_TRUE(copied) << copied.error().debug();
  // Only copies actually made are counted; the four skipped names add nothing.
  EXPECT_EQ(*copied, 1u);
  EXPECT_EQ(skipped(), expected);
}

// The first three rows fail while the text is read. The last two read well and fail on the hash
// check, which goes over all the names before any object is fetched, so a climbing hash never
// becomes part of a path.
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
    // The digest matches the served text, so the download succeeds and the failure comes from the
    // content. The size of 0 does no harm, as install_assets does not read it.
    auto r = run({id, served["url"], served["sha1"], std::nullopt, 0});
    ASSERT_FALSE(r);
    const auto* io = r.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << r.error().debug();
    // Parse and hash failures alike name the index file as the path.
    EXPECT_EQ(io->path, (assets() / "indexes" / (id + ".json")).string());
    EXPECT_TRUE(io->details.starts_with(row.details_start)) << io->details;
  }
  // The served index is valid, so only the id can make these runs fail; it is checked before the
  // download starts.
  for (const std::string id : {"..", "../escape", "a/b", "C:x"}) {
    const json served =
        m.serve_file("/indexes/unsafe.json", json{{"objects", json::object()}}.dump());
    EXPECT_FALSE(run({id, served["url"], served["sha1"], std::nullopt, 0})) << id;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "escape.json"));
  // Where indexes/../escape.json would have landed.
  EXPECT_FALSE(fs::exists(assets() / "escape.json"));
}

// The 64-bit limit falls between two rows. Before the last digit the value is 1844674407370955161;
// for a 5 the largest value allowed is that same number, so 18446744073709551615 is read, while
// for a 6 it is one less, so 18446744073709551616 is refused. The fraction 1.5 stops after the 1,
// and the dot is then neither a comma nor a closing brace.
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
    // The general reader is called directly, since parse_asset_index tries the plain one first and
    // would hide a difference between them.
    const auto general = read_strict<AssetIndex>(row.text);
    EXPECT_EQ(plain.has_value(), row.plain);
    EXPECT_EQ(general.has_value(), row.reads);
    EXPECT_EQ(parse_asset_index(row.text).has_value(), row.reads);
    // Contents can be compared only where both readers gave an index.
    if (!plain || !general) continue;
    EXPECT_EQ(plain->map_to_resources, general->map_to_resources);
    EXPECT_EQ(plain->is_virtual, general->is_virtual);
    // This must stop the test on a mismatch: the loop below steps both maps together but checks
    // only the first for its end.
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
