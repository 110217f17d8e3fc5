// One world's datapack rows on real folders: the library's own file told from a copy by file
// identity, names that differ only in letter case, and the verdict handed in or left out.
#include "datapacks/world_listing.hpp"

#include <gtest/gtest.h>

#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

std::string loadable_pack() {
  return mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"description":"d","pack_format":48}})"}});
}

std::string listing_line(const WorldDatapack& row) {
  util::OrderedJson json;
  ipc::Codec<WorldDatapack>::write(json, row);
  std::string out = row.filename + ":" + json["state"].get<std::string>();
  if (row.ignored_reason) out += "/" + json["ignored_reason"].get<std::string>();
  return out + (row.in_library ? " lib " : " ") + json["compat"]["kind"].get<std::string>();
}

struct WorldListing : ::testing::Test {
  testing::TempDir dir;
  fs::path library = dir.path() / "datapacks";
  fs::path world = dir.path() / "saves" / "W" / "datapacks";
  std::vector<DatapackRow> rows;

  void library_pack(const std::string& name) {
    write_file(library / name, loadable_pack());
    rows.push_back({.pack = stub_library_row(name), .mcmeta = {}});
  }
  std::vector<std::string> scan(worlds::PackLists lists, PackVerdict verdict) {
    auto packs = scan_world_datapacks(
        {.datapacks = world, .library = library, .rows = rows, .lists = std::move(lists), .verdict = std::move(verdict)});
    EXPECT_TRUE(packs) << packs.error().message();
    std::vector<std::string> out;
    if (packs)
      for (const auto& row : *packs) out.push_back(listing_line(row));
    return out;
  }
};

// Every library pack is one this game version will not load: only the hard-linked file is known
// to be the library's and so judged; the copy with the same size and time is judged by the lists.
TEST_F(WorldListing, OnlyTheLibrarysOwnFileCarriesTheVerdict) {
  library_pack("linked.zip");
  library_pack("copied.zip");
  library_pack("elsewhere.zip");
  fs::create_directories(world);
  fs::create_hard_link(library / "linked.zip", world / "linked.zip");
  fs::copy_file(library / "copied.zip", world / "copied.zip");
  fs::last_write_time(world / "copied.zip", fs::last_write_time(library / "copied.zip"));
  const PackVerdict wont_load = [](const DatapackRow&) {
    return PackCompat{PackCompat::WontLoad{.reason = WontLoadReason::NoPackFormat}};
  };
  EXPECT_EQ(scan({}, wont_load), (std::vector<std::string>{
                                     "copied.zip:enabled lib unknown",
                                     "elsewhere.zip:not_added lib wont_load",
                                     "linked.zip:ignored/not_loadable lib wont_load",
                                 }));
  // Without a verdict everything is undecided and the linked file loads like any other.
  EXPECT_EQ(scan({.enabled = {"file/elsewhere.zip"}, .disabled = {}}, {}),
            (std::vector<std::string>{
                "copied.zip:enabled lib unknown",
                "elsewhere.zip:orphaned lib unknown",
                "linked.zip:enabled lib unknown",
            }));
}

// Two spellings on disk: the library's third spelling is placed on neither, and a level.dat name
// equal to one of them gives no second row of it.
TEST_F(WorldListing, NamesThatDifferOnlyInLetterCase) {
  library_pack("a.Zip");
  write_file(world / "a.zip", loadable_pack());
  write_file(world / "A.zip", loadable_pack());
  write_file(world / "nest" / "inner" / "pack.mcmeta", "{}");
  EXPECT_EQ(scan({.enabled = {"file/a.zip", "file/A.ZIP", "vanilla", "file/gone.zip"}, .disabled = {"file/A.zip"}},
                 {}),
            (std::vector<std::string>{
                "A.ZIP:orphaned unknown",
                "A.zip:disabled unknown",
                "a.Zip:not_added lib unknown",
                "a.zip:enabled unknown",
                "gone.zip:orphaned unknown",
                "nest:ignored/folder_pack_nested_inside unknown",
            }));
}

TEST_F(WorldListing, AWorldWithoutADatapacksFolder) {
  library_pack("p.zip");
  EXPECT_EQ(scan({.enabled = {"file/p.zip", "file/only-named.zip"}, .disabled = {}}, {}),
            (std::vector<std::string>{"only-named.zip:orphaned unknown", "p.zip:orphaned lib unknown"}));
}

}  // namespace
}  // namespace quarnel::datapacks
