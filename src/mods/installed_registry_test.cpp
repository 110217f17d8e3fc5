// The installed-mods registry file and the lock around its rewrites.
#include <gtest/gtest.h>

#include "mods/installed_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
namespace fs = std::filesystem;

// Besides the known keys the row holds later_key, which the record has no place for, so a test can
// see it dropped on save. The text must start with the brace at index 0: a case further down
// inserts a second sha1 at index 1.
constexpr std::string_view kRow =
    R"({"filename":"a.jar","sha1":"AB","source":"curseforge","project_id":"1","version_id":"2",)"
    R"("name":"A","version_number":"1.0","installed_at":"2026-01-01T00:00:00+00:00",)"
    R"("enabled":false,"enrich_attempted":true,"requires":["x"],"later_key":1})";

// The path points into an instance folder that was not made, so the load meets a missing folder as
// well as a missing file and must still succeed.
TEST(InstalledRegistryFile, AnAbsentFileIsTheEmptyRecordAndNothingIsCreated) {
  testing::TempDir dir;
  const fs::path file = registry_file_path(dir.path() / "inst");
  auto record = load_installed_registry(file);
  ASSERT_TRUE(record) << record.error().debug();
  // 4 is the version a record starts with when there is no file to take one from.
  EXPECT_EQ(record->version, 4u);
  EXPECT_TRUE(record->mods.empty());
  EXPECT_FALSE(record->pack_origin);
  EXPECT_FALSE(record->external_change_pending);
  // Checking the folder rather than the file also catches a load that makes the directory and then
  // finds nothing in it.
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Loads a file with unknown keys and one sparse row, saves it, and loads it again. The second
// record must equal the first, while the text on disk may differ.
TEST(InstalledRegistryFile, ReadsWhatOthersWroteAndWritesItBackWhole) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "inst" / "quarnel" / "installed-mods.json";
  // Version 5 is above the default of 4, so the checks show that the number read is kept through a
  // save and not reset. The second row leaves out source, project_id, requires and
  // enrich_attempted.
  testing::write_file(file, std::string(R"({"version":5,"extra":{"a":1},"mods":[)") +
                                std::string(kRow) +
                                R"(,{"filename":"b.jar","sha1":"cd","name":"B",)"
                                R"("installed_at":"t","enabled":true}],)"
                                R"("pack_origin":{"name":"Pack","files":[{"install_path":"mods/x.jar"}]},)"
                                R"("external_change_pending":true})");
  auto record = load_installed_registry(file);
  ASSERT_TRUE(record) << record.error().debug();
  EXPECT_EQ(record->version, 5u);
  ASSERT_EQ(record->mods.size(), 2u);
  EXPECT_EQ(record->mods[0].source, ModSource::Curseforge);
  EXPECT_EQ(record->mods[0].requires_, std::vector<std::string>{"x"});
  EXPECT_FALSE(record->mods[0].enabled);
  // Defaults for keys older files lack.
  EXPECT_FALSE(record->mods[1].enrich_attempted);
  EXPECT_TRUE(record->mods[1].requires_.empty());
  EXPECT_FALSE(record->mods[1].source);

  ASSERT_TRUE(save_installed_registry(file, *record));
  const std::string text = testing::read_file(file);
  // Unknown keys do not survive the rewrite, whether they stood in a row (later_key) or at the top
  // level (extra).
  EXPECT_EQ(text.find("later_key"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  // The saved text is indented by two spaces, with one top-level key to a line.
  EXPECT_NE(text.find("\n  \"mods\": ["), std::string::npos) << text;
  // Row b.jar has no project_id. Inside a row an absent value is written as null, unlike the
  // top-level pack_origin, which is left out.
  EXPECT_NE(text.find(R"("project_id": null)"), std::string::npos) << text;
  auto again = load_installed_registry(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->version, 5u);
  EXPECT_EQ(again->mods, record->mods);
  ASSERT_TRUE(again->pack_origin);
  // The origin is kept as a JSON value, so nested members such as install_path come back without a
  // field of their own here.
  EXPECT_EQ(again->pack_origin->value["files"][0]["install_path"], "mods/x.jar");
  EXPECT_TRUE(again->external_change_pending);

  // No pack origin: the key is left out, not written as null.
  again->pack_origin.reset();
  ASSERT_TRUE(save_installed_registry(file, *again));
  EXPECT_EQ(testing::read_file(file).find("pack_origin"), std::string::npos);
  // Only the file itself is left: no temporary sibling.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(InstalledRegistryFile, AFileThatCannotBeReadIsAnErrorAndStaysOnDisk) {
  testing::TempDir dir;
  const fs::path file = registry_file_path(dir.path() / "inst");
  // details is a fragment looked for inside the error's text, not the whole of it.
  struct Case {
    std::string text;
    std::string details;
  };
  const std::vector<Case> cases = {
      {"{\"mods\": [],\n  \"mods\": []}", "duplicate field `mods` at line 2"},
      {std::string(R"({"mods":[)") + std::string(kRow).replace(1, 0, R"("sha1":"x",)") + "]}",
       "duplicate field `sha1` at line 1"},
      {R"({"mods":[]} trailing)", "line 1"},
      {R"({"mods":[{"filename":"a","sha1":"b","name":"c","enabled":true}]})",
       "missing field `installed_at`"},
      {R"({"version":-1})", "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::write_file(file, c.text);
    auto record = load_installed_registry(file);
    ASSERT_FALSE(record);
    const auto* decode = record.error().get<v::ModsDecode>();
    ASSERT_NE(decode, nullptr) << record.error().debug();
    EXPECT_EQ(decode->platform, "installed-mods.json");
    EXPECT_NE(decode->details.find(c.details), std::string::npos) << decode->details;
    // The refused file must keep its exact bytes, so that a failed load does not cost the user the
    // list.
    EXPECT_EQ(testing::read_file(file), c.text);
  }
}

// A regular file stands where the registry's parent folder should be, so the folder cannot be made
// and the save has to fail.
TEST(InstalledRegistryFile, WriteFailuresNameThePlace) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "inst" / "quarnel", "a file where the folder belongs");
  const fs::path file = registry_file_path(dir.path() / "inst");
  auto saved = save_installed_registry(file, InstalledRegistry{});
  ASSERT_FALSE(saved);
  const auto* path = saved.error().get<v::ModsInstancePath>();
  ASSERT_NE(path, nullptr) << saved.error().debug();
  // The error carries the folder that could not be used, not the registry file under it.
  EXPECT_EQ(path->path, file.parent_path().string());
}

// Locks are found by path text: doubled slashes and inner "." segments are folded, other
// differences give another lock.
TEST(RegistryLock, SpellingsOfOnePathShareALock) {
  const auto base = registry_lock("/data/instances/A/quarnel/installed-mods.json");
  for (const char* same : {"/data//instances/A/quarnel/installed-mods.json",
                           "/data/instances/./A/quarnel/installed-mods.json",
                           "/data/instances/A/quarnel//installed-mods.json"}) {
    EXPECT_EQ(registry_lock(same), base) << same;
  }
  // "B/.." is not folded, since B may be a link and the path may then lead elsewhere. Letter case
  // and the file name count too.
  for (const char* other : {"/data/instances/B/../A/quarnel/installed-mods.json",
                            "/data/instances/a/quarnel/installed-mods.json",
                            "/data/instances/A/quarnel/installed-assets.json"}) {
    EXPECT_NE(registry_lock(other), base) << other;
  }
  // A leading "./" is kept, so "./x/./y" matches "./x/y" but not "x/y".
  EXPECT_EQ(registry_lock("./x/y"), registry_lock("./x/./y"));
  EXPECT_NE(registry_lock("./x/y"), registry_lock("x/y"));

  // Held: the next writer waits; dropped: it gets in.
  {
    const auto guard = lock_registry("/data/instances/A/quarnel/installed-mods.json");
    EXPECT_FALSE(base->try_lock());
  }
  ASSERT_TRUE(base->try_lock());
  // The successful try_lock took the lock, so it has to be given back before the handle goes.
  base->unlock();
}

}  // namespace
}  // namespace quarnel::mods
