/*
 * Builds throwaway fixtures for world migration tests: packs and level.dat files as in-memory
 * bytes, and a test fixture that lays such files out under a temporary data root. The free
 * functions only return bytes; TwoInstances or the test itself writes them to disk. SetUp runs
 * before each test, so a test begins with both instance records written and adds just the worlds,
 * jars or packs it needs.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "datapacks/datapacks_test_support.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"
#include "world_migration/plan.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/level_dat_test_support.hpp"

// Two instances, "src" (the source) and "dst" (the target), in one data root, and the worlds,
// jars and packs the migration tests put into them.
namespace quarnel::world_migration::test {

namespace fs = std::filesystem;

inline std::string wire(const auto& value) { return ipc::to_wire(value).dump(); }

// The marker ends up in the function's body, so packs built with different markers differ in
// content and in SHA-1.
inline std::string datapack_zip(std::string_view marker = "a") {
  return mods::test::make_jar(
      {{"pack.mcmeta", R"({"pack":{"pack_format":48,"description":"x"}})"},
       {"data/x/functions/a.mcfunction", std::string("say ") + std::string(marker)}});
}
inline std::string resource_pack_zip() {
  return mods::test::make_jar(
      {{"pack.mcmeta", R"({"pack":{"pack_format":34}})"}, {"assets/x/a.txt", "x"}});
}

// A gzipped level.dat with Data.Version {Id, Name} and Data.DataVersion, each when given.
inline std::string level_dat(std::optional<std::int32_t> id, std::optional<std::string> name,
                             std::optional<std::int32_t> data_version = std::nullopt) {
  worlds::nbt::Compound version;
  if (id) version.entries.push_back({"Id", worlds::nbt::Tag{*id}});
  if (name) version.entries.push_back({"Name", worlds::nbt::Tag{*name}});
  worlds::nbt::Compound data;
  data.entries.push_back({"LevelName", worlds::nbt::Tag{std::string("World")}});
  // Version is left out altogether when neither fact is given, so level_dat(nullopt, nullopt, 100)
  // holds DataVersion as its only version fact.
  if (id || name) data.entries.push_back({"Version", worlds::nbt::Tag{std::move(version)}});
  if (data_version) data.entries.push_back({"DataVersion", worlds::nbt::Tag{*data_version}});
  worlds::nbt::Compound root;
  root.entries.push_back({"Data", worlds::nbt::Tag{std::move(data)}});
  return *worlds::serialize_level_dat({"", worlds::nbt::Tag{std::move(root)}}, false);
}

struct TwoInstances : ::testing::Test {
  // Must stay the first member: root and the paths below are initialised from dir, and members are
  // initialised in declaration order.
  testing::TempDir dir;
  data_root::DataRoot root{dir.path()};
  fs::path src = dir.path() / "instances" / "src";
  fs::path dst = dir.path() / "instances" / "dst";
  fs::path src_saves = src / ".minecraft" / "saves";
  fs::path dst_saves = dst / ".minecraft" / "saves";

  void SetUp() override {
    datapacks::test::write_instance(root, "src", "1.20.4");
    datapacks::test::write_instance(root, "dst", "1.21");
  }

  // A world of a few files in nested folders, 3700 its DataVersion.
  fs::path make_world(const std::string& name, std::int32_t data_version = 3700) {
    const fs::path w = src_saves / name;
    // The number is passed as the first argument, so it is stored as Data.Version.Id and no
    // Data.DataVersion tag is written.
    testing::write_file(w / "level.dat", level_dat(data_version, "1.20.4"));
    testing::write_file(w / "region" / "r.0.0.mca", std::string(5000, 'r'));
    testing::write_file(w / "playerdata" / "p.dat", "player");
    return w;
  }

  void write_jar(const std::string& version, const std::vector<mods::test::JarEntry>& entries) {
    testing::write_file(root.versions_dir() / version / (version + ".jar"),
                        mods::test::make_jar(entries));
  }

  // Dereferenced without a check, so use it only with a world name and root for which the paths
  // resolve.
  MigrationPaths paths(const std::string& world) {
    return *migration_instance_root(root, "src", "dst", world, "dst");
  }
};

}  // namespace quarnel::world_migration::test
