/*
 * Pins the exact JSON of records exchanged with the front end, and the messages given for input
 * that does not fit. One helper turns a value into compact text and the other reads text and
 * returns the error, so the tests can compare whole strings. Field order, explicit nulls and
 * number format are therefore part of what is checked. The key tables for outside formats and the
 * refusal of paths that JSON cannot carry are covered as well.
 */
#include "instances/neighbour_records.hpp"

#include <gtest/gtest.h>

#include "instances/foreign_instance.hpp"
#include "instances/verify_category.hpp"

namespace quarnel::instances {
namespace {

// Compact output has no optional whitespace, which is what makes comparing the full text possible.
template <class T>
std::string wire(const T& value) {
  return util::dump_compact(ipc::to_wire(value));
}

// The codec returns a message on failure and nothing on success; "ok" stands for the latter so
// that both outcomes fit in one table column. The value read is thrown away, and `T` must be
// default-constructible.
template <class T>
std::string read_error(const char* json) {
  T value{};
  auto err = ipc::Codec<T>::read(util::Json::parse(json), value);
  return err ? *err : std::string("ok");
}

TEST(NeighbourRecords, WireForms) {
  ModpackHit modrinth{.project_id = "1KVo5zza",
                      .slug = "fabulously-optimized",
                      .title = "Fabulously Optimized",
                      .description = "Fast",
                      .icon_url = std::nullopt,
                      .downloads = 1234567,
                      .latest_mc_version = "1.21",
                      .supported_loaders = {LoaderKind::Fabric, LoaderKind::Quilt},
                      .source = mods::ModSource::Modrinth,
                      .distribution_allowed = std::nullopt,
                      .author = "robotkoer"};
  // Empty optionals are written as `null` and not left out. `downloads` is a double, so a whole
  // number still appears as `1234567.0`.
  EXPECT_EQ(
      wire(modrinth),
      R"({"project_id":"1KVo5zza","slug":"fabulously-optimized","title":"Fabulously Optimized",)"
      R"("description":"Fast","icon_url":null,"downloads":1234567.0,"latest_mc_version":"1.21",)"
      R"("supported_loaders":["fabric","quilt"],"source":"modrinth",)"
      R"("distribution_allowed":null,"author":"robotkoer"})");
  ModpackHit blocked = modrinth;
  blocked.source = mods::ModSource::Curseforge;
  blocked.distribution_allowed = false;
  // The two changed fields are neighbours in the output, so one substring covers both.
  EXPECT_NE(wire(blocked).find(R"("source":"curseforge","distribution_allowed":false)"),
            std::string::npos);

  EXPECT_EQ(wire(SavedServer{"Hypixel", "mc.hypixel.net"}),
            R"({"name":"Hypixel","address":"mc.hypixel.net"})");
  // `Delete` carries no data and yields only its `kind`; the folder of `Keep` sits beside `kind`
  // in the same object, not nested below it.
  EXPECT_EQ(wire(SetAsideDisposal{SetAsideDisposal::Delete{}}), R"({"kind":"delete"})");
  EXPECT_EQ(wire(SetAsideDisposal{SetAsideDisposal::Keep{"/t/kept"}}),
            R"({"kind":"keep","folder":"/t/kept"})");
  EXPECT_EQ(read_error<SetAsideDisposal>(R"({"kind":"shred"})"),
            "unknown variant `shred`, expected `delete` or `keep`");
}

TEST(NeighbourRecords, JavaDefaultRowsAndCategoriesReadStrictly) {
  struct Row {
    const char* json;
    std::string result;
  };
  // The first two rows show what is accepted: an object with an extra key, and an array that gives
  // the fields by position. 4294967296 is 2^32, one more than the largest u32, and is refused
  // instead of wrapping to 0.
  const Row rows[] = {
      {R"({"major": 17, "path": "/usr/lib/jvm/17/bin/java", "vendor": "x"})", "ok"},
      {R"([21, "/opt/21/bin/java"])", "ok"},
      {R"({"major": 4294967296, "path": "/j"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"major": -1, "path": "/j"})", "invalid value: integer `-1`, expected u32"},
      {R"({"path": "/j"})", "missing field `major`"},
      {R"("17=/j")", "invalid type: string \"17=/j\", expected struct JavaDefault"},
  };
  for (const Row& r : rows) {
    // Adds the JSON of the current row to a failure message, since the rows share one assertion.
    SCOPED_TRACE(r.json);
    EXPECT_EQ(read_error<JavaDefault>(r.json), r.result);
  }
  EXPECT_EQ(read_error<instances::VerifyCategory>(R"("profile_json")"), "ok");
  // A hyphen in place of the underscore is enough to be refused.
  EXPECT_NE(read_error<instances::VerifyCategory>(R"("profile-json")"), "ok");
}

TEST(NeighbourRecords, OutsideFormatsTakeOnlyTheirExactKeys) {
  // The expected numbers are zero-based positions in the key arrays, so inserting or reordering
  // keys changes them. Here 9 is the tenth key.
  EXPECT_EQ(recognised_key(atl_mod_keys, "curseForgeProjectId"), 9u);
  EXPECT_EQ(recognised_key(atl_mod_keys, "curseforgeprojectid"), std::nullopt);
  EXPECT_EQ(recognised_key(atl_pack_keys, "websiteURL"), 5u);
  EXPECT_EQ(recognised_key(install_profile_keys, "processors"), 7u);
  EXPECT_EQ(recognised_key(install_profile_keys, "json"), std::nullopt);
}

TEST(ForeignInstanceRecord, WireFormAndUnsendablePaths) {
  // Fills one local folder and one broken link, so that both shapes of `location` show up in the
  // text.
  ForeignInstance foreign{
      .source = ForeignRorodozu::CurseforgeApp,
      .name = "All the Mods",
      .root = "/home/u/curseforge/minecraft/Instances/ATM",
      .minecraft_dir = "/home/u/curseforge/minecraft/Instances/ATM",
      .mc_version = "1.20.1",
      .loader = LoaderKind::Forge,
      .loader_version = "47.2.0",
      .max_heap_mb = std::nullopt,
      .extra_jvm_args = std::nullopt,
      .content = {{ContentCategory::ResourcePacks, 2, 2048, {ContentLocation::Local{}}},
                  {ContentCategory::Saves, 0, 0, {ContentLocation::BrokenLink{"/gone"}}}},
      .known_mods = {{"jei.jar", mods::ModSource::Curseforge, "238222", std::nullopt}}};
  const std::string text = util::dump_compact(ipc::to_wire(foreign));
  EXPECT_EQ(
      text,
      R"({"source":"curseforge_app","name":"All the Mods",)"
      R"("root":"/home/u/curseforge/minecraft/Instances/ATM",)"
      R"("minecraft_dir":"/home/u/curseforge/minecraft/Instances/ATM","mc_version":"1.20.1",)"
      R"("loader":"forge","loader_version":"47.2.0","max_heap_mb":null,"extra_jvm_args":null,)"
      R"("content":[{"category":"resource_packs","file_count":2,"total_bytes":2048.0,)"
      R"("location":{"kind":"local"}},{"category":"saves","file_count":0,"total_bytes":0.0,)"
      R"("location":{"kind":"broken_link","target":"/gone"}}],)"
      R"("known_mods":[{"filename":"jei.jar","source":"curseforge","project_id":"238222",)"
      R"("version_id":null}]})");
  ForeignInstance back;
  // Reading returns an error or nothing, so a false result means success here. Comparing with the
  // original then shows that no field is lost on the way.
  ASSERT_FALSE(ipc::Codec<ForeignInstance>::read(util::Json::parse(text), back));
  EXPECT_EQ(back, foreign);

  // The unchanged record passes first, so the later refusal can only come from the altered path.
  EXPECT_TRUE(check_sendable(foreign));
  // The bytes FF and FE never occur in valid UTF-8, though a Linux file name may contain them.
  foreign.minecraft_dir = "/home/u/\xff\xfe";
  const auto refused = check_sendable(foreign);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("path contains invalid UTF-8 characters"),
            std::string::npos);
}

}  // namespace
}  // namespace quarnel::instances
