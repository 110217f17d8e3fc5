/*
 * Checks the migration prediction end to end on real files in temporary folders, plus two parts on
 * their own: reading a world version from a game jar, and counting missing mods. Most cases are
 * table-driven, and plan results are mainly compared as wire JSON, so these tests also pin the
 * field names and kinds a client receives. MigrationPlanTest adds a short way to set the target's
 * version and run a plan on top of TwoInstances.
 */
#include "world_migration/plan.hpp"

#include <gtest/gtest.h>

#include "world_migration/migration_test_support.hpp"

namespace quarnel::world_migration {
namespace {

using namespace test;
using testing::write_file;
using Kind = worlds::JarWorldVersion::Kind;

// The number must be a JSON integer that fits 32 bits signed; a jar that fails this is
// NoWorldVersion, while an absent file or one that is not a zip is NoJar.
TEST(JarWorldVersion, OnlyASigned32BitIntegerCounts) {
  testing::TempDir dir;
  const auto jar = [&](const std::string& id, const std::string& bytes) {
    write_file(dir.path() / id / (id + ".jar"), bytes);
  };
  const auto with_json = [](std::string json) {
    return mods::test::make_jar({{"version.json", std::move(json)}});
  };
  jar("junk", "not a zip");
  jar("old", mods::test::make_jar({{"a.class", "x"}}));
  jar("text", with_json("{not json"));
  jar("string", with_json(R"({"world_version":"3953"})"));
  jar("fraction", with_json(R"({"world_version":3953.5})"));
  // Equal to 3953 in value but written as a float, so it does not count.
  jar("float", with_json(R"({"world_version":3953.0})"));
  // One past INT32_MAX, while the next case is exactly INT32_MIN and is accepted; together they
  // mark both ends of the range.
  jar("huge", with_json(R"({"world_version":2147483648})"));
  jar("negative", with_json(R"({"world_version":-2147483648})"));
  jar("good", with_json(R"({"id":"1.21","world_version":3953,"pack_version":{"data":48}})"));
  const struct {
    std::string id;
    worlds::JarWorldVersion want;
  } cases[] = {
      {"absent", {Kind::NoJar, 0}},
      {"junk", {Kind::NoJar, 0}},
      {"old", {Kind::NoWorldVersion, 0}},
      {"text", {Kind::NoWorldVersion, 0}},
      {"string", {Kind::NoWorldVersion, 0}},
      {"fraction", {Kind::NoWorldVersion, 0}},
      {"float", {Kind::NoWorldVersion, 0}},
      {"huge", {Kind::NoWorldVersion, 0}},
      {"negative", {Kind::Recorded, INT32_MIN}},
      {"good", {Kind::Recorded, 3953}},
  };
  // Streaming the id names the failing row, as the rows share one assertion.
  for (const auto& c : cases)
    EXPECT_EQ(worlds::jar_world_version(dir.path(), c.id), c.want) << c.id;
}

struct MigrationPlanTest : TwoInstances {
  // Writes the "dst" record again, so call it before plan(), which loads the record afresh.
  void target_version(const std::string& mc) { datapacks::test::write_instance(root, "dst", mc); }
  // On failure it records the error and returns an empty plan, so the caller's own checks still
  // run without dereferencing an error.
  MigrationPlan plan(const std::string& world = "W") {
    auto p = plan_migration(root, "src", world, "dst");
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : MigrationPlan{};
  }
};

// The jars hold 200 ("new"), 100 ("old") and no version.json ("pre"). Several rows lack two facts
// at once to pin which is named: no level.dat wins over an unset target, and a missing jar wins
// over a world without a number.
TEST_F(MigrationPlanTest, VerdictComparesDataVersionsOnlyAndNamesTheFirstMissingFact) {
  write_jar("new", {{"version.json", R"({"world_version":200})"}});
  write_jar("old", {{"version.json", R"({"world_version":100})"}});
  write_jar("pre", {{"a.class", "x"}});
  const struct {
    std::optional<std::string> level;  // none: no level.dat
    std::string target;
    std::string verdict;
    std::optional<std::string> name;
  } cases[] = {
      {level_dat(100, "1.0"), "new", R"({"kind":"will_upgrade"})", "1.0"},
      {level_dat(200, "2.0"), "old", R"({"kind":"world_is_newer"})", "2.0"},
      {level_dat(200, "named otherwise"), "new", R"({"kind":"same"})", "named otherwise"},
      {level_dat(std::nullopt, std::nullopt, 100), "new", R"({"kind":"will_upgrade"})",
       std::nullopt},
      {std::nullopt, "", R"({"kind":"unknown","reason":"no_level_dat"})", std::nullopt},
      {"not nbt at all", "new", R"({"kind":"unknown","reason":"unreadable"})", std::nullopt},
      {level_dat(100, "1.0"), "", R"({"kind":"unknown","reason":"target_version_unset"})", "1.0"},
      {level_dat(std::nullopt, "1.0"), "missing",
       R"({"kind":"unknown","reason":"target_not_installed"})", "1.0"},
      {level_dat(100, "1.0"), "pre", R"({"kind":"unknown","reason":"target_not_recorded"})", "1.0"},
      {level_dat(std::nullopt, "1.0"), "new", R"({"kind":"unknown","reason":"not_recorded"})",
       "1.0"},
  };
  for (const auto& c : cases) {
    // The saves are wiped for each row; otherwise a row without a level.dat would find the one
    // left by the row before.
    std::filesystem::remove_all(src_saves);
    std::filesystem::create_directories(src_saves / "W");
    if (c.level) write_file(src_saves / "W" / "level.dat", *c.level);
    target_version(c.target);
    const MigrationPlan p = plan();
    EXPECT_EQ(wire(p.verdict), c.verdict) << c.target;
    EXPECT_EQ(p.world_version_name, c.name) << c.target;
  }
}

// The row with "nope" and "gone" has two unknown ids and expects the source's to be reported.
// World "W" is never created, so these errors cannot depend on its files.
TEST_F(MigrationPlanTest, EndpointsAndNamesAreCheckedBeforeAnythingIsRead) {
  const struct {
    std::string from, world, to, error;
  } cases[] = {
      {"src", "W", "src",
       R"({"kind":"io","path":"<world_migrate>","details":"source and target are the same instance"})"},
      {"nope", "W", "gone", R"({"kind":"instance_not_found","id":"nope"})"},
      {"src", "W", "gone", R"({"kind":"instance_not_found","id":"gone"})"},
      {"src", "..", "dst", R"({"kind":"world_path_invalid","name":"..","reason":"contains '..'"})"},
      {"src", ".hidden", "dst",
       R"({"kind":"world_path_invalid","name":".hidden","reason":"starts with '.'"})"},
  };
  for (const auto& c : cases) {
    auto p = plan_migration(root, c.from, c.world, c.to);
    ASSERT_FALSE(p) << c.from << c.world << c.to;
    EXPECT_EQ(wire(p.error()), c.error);
  }
  // A world that is not there is a plan all the same.
  auto missing = plan_migration(root, "src", "Nowhere", "dst");
  // ASSERT stops the test here, because the next check dereferences the result.
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(
      wire(*missing),
      R"({"world_version_name":null,"verdict":{"kind":"unknown","reason":"no_level_dat"},"source_loader":"vanilla",)"
      R"("target_loader":"vanilla","mods_missing_in_target":0,"datapacks":[],"datapacks_folders":0})");
}

// Covers each way a zip can end up: same name and bytes, same name with other bytes, and free
// names that hold a datapack, a resource pack, junk or too many bytes.
TEST_F(MigrationPlanTest, EachWorldZipIsPredictedAgainstTheTargetLibrary) {
  const fs::path packs = make_world("W") / "datapacks";
  const fs::path library = dst / "datapacks";
  // Built once and written twice; a second call could give other bytes, and the pack would then no
  // longer hash as equal.
  const std::string same = datapack_zip("same");  // archives carry their time of writing
  write_file(packs / "same.zip", same);
  write_file(library / "same.zip", same);
  write_file(packs / "other.zip", datapack_zip("mine"));
  write_file(library / "other.zip", datapack_zip("theirs"));
  write_file(packs / "New.zip", datapack_zip("new"));
  write_file(packs / "rp.zip", resource_pack_zip());
  write_file(packs / "junk.zip", "not a zip");
  write_file(packs / "Loud.ZIP", datapack_zip());
  write_file(packs / "exact.zip", "");
  // 268435457 is 256 MiB plus one byte. The size check alone must turn it down, since its content
  // would otherwise be reported as not a pack.
  std::filesystem::resize_file(packs / "exact.zip", 268'435'457);  // sparse: never read
  // Points at a valid pack, yet must give no row, as must "Loud.ZIP" with its upper-case ending.
  std::filesystem::create_symlink(library / "same.zip", packs / "link.zip");
  write_file(packs / "Folder" / "pack.mcmeta", "{}");
  // Here pack.mcmeta sits one level too deep, so only "Folder" counts and the expected total is 1.
  write_file(packs / "Deeper" / "inner" / "pack.mcmeta", "{}");
  const MigrationPlan p = plan();
  std::string got;
  // Joined in plan order, so the single compare below also checks the sorting, with "New.zip"
  // ahead of the lower-case names.
  for (const auto& d : p.datapacks) got += d.filename + "=" + wire(d.predicted) + "\n";
  EXPECT_EQ(got,
            "New.zip={\"kind\":\"adopted\"}\n"
            "exact.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"too_large\"}}\n"
            "junk.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"not_a_datapack\","
            "\"reason\":\"not_a_pack\"}}\n"
            "other.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"name_held_by_different_"
            "pack\"}}\n"
            "rp.zip={\"kind\":\"left_as_copy\",\"reason\":{\"kind\":\"not_a_datapack\",\"reason\":"
            "\"is_a_resource_pack\"}}\n"
            "same.zip={\"kind\":\"linked\"}\n");
  EXPECT_EQ(p.datapacks_folders, 1u);
}

TEST(MissingMods, MatchedBySha1IgnoringCaseElseByCatalogueProject) {
  // Source and project default to empty, giving rows that can match by hash only.
  const auto row = [](std::string sha1, std::optional<mods::ModSource> source = {},
                      std::optional<std::string> project = {}) {
    mods::InstalledMod m;
    m.sha1 = std::move(sha1);
    m.source = source;
    m.project_id = std::move(project);
    return m;
  };
  const std::vector<mods::InstalledMod> source{
      row("ABC"), row("abc"), row("111", mods::ModSource::Modrinth, "P"),
      row("222", mods::ModSource::Curseforge, "P"), row("333")};
  const std::vector<mods::InstalledMod> target{row("abc", mods::ModSource::Modrinth, "P")};
  // ABC and abc by hash, 111 by project; 222 is another catalogue's "P", 333 is absent.
  EXPECT_EQ(count_mods_missing_in_target(source, target), 2u);
  // With no target mods all five rows are missing; "ABC" and "abc" count separately although their
  // hashes match.
  EXPECT_EQ(count_mods_missing_in_target(source, {}), 5u);
}

}  // namespace
}  // namespace quarnel::world_migration
