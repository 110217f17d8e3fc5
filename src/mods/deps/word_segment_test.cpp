// Splitting run-together mod ids, and the same-mod test over declared ids.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "mods/deps/word_segment.hpp"
#include "mods/identity/same_mod.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

// An id that is itself one word and an id the dictionary cannot cover look alike here: both end as
// one piece and give nothing. A digit or separator splits even without the dictionary's help and
// is dropped, so "mod2go" becomes "mod go".
TEST(WordSegment, Table) {
  struct Case {
    const char* id;
    std::optional<std::string> want;
  } cases[] = {
      {"farmersdelight", "farmers delight"},
      {"FarmersDelight", "farmers delight"},
      {"forgeconfigapiport", "forge config api port"},
      {"storagedrawers", "storage drawers"},
      {"slabsandstairs", "slabs and stairs"},
      {"neoforge", std::nullopt},
      {"waystones", std::nullopt},
      {"supplementaries", std::nullopt},
      {"sodium", std::nullopt},
      {"jei", std::nullopt},
      {"appliedenergistics", std::nullopt},
      {"betterend", std::nullopt},
      {"create_addon", "create addon"},
      {"mod2go", "mod go"},
      {"mod_id", "mod id"},
      {"farmers delight", "farmers delight"},
      {"traderender", "trade render"},
      {"", std::nullopt},
      {"1234-_.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(word_segment(c.id), c.want) << c.id;
  // Counts distinct entries, so adding or removing a dictionary word means changing this number.
  EXPECT_EQ(word_segment_dictionary_size(), 319u);
}

// The limit is 64 letters: 65 stay one piece and give nothing, while the first 60 split into
// twelve words.
TEST(WordSegment, LongRunsStayWhole) {
  std::string words;
  for (int i = 0; i < 13; ++i) words += "stone";  // 65 letters of dictionary words
  EXPECT_EQ(word_segment(words), std::nullopt);
  EXPECT_EQ(word_segment(words.substr(0, 60)), std::optional<std::string>(
                                                    "stone stone stone stone stone stone stone "
                                                    "stone stone stone stone stone"));
}

using V = SameModVerdict;
// Returns an optional so that std::nullopt can stand beside it in `incoming` for a jar whose ids
// cannot be read. The installed lists hold plain sets, hence the `*`.
std::optional<ModIdSet> ids(std::initializer_list<const char*> list) {
  ModIdSet out;
  for (const char* s : list) out.insert(s);
  return out;
}

// The order of the installed list comes before the order of ids: {a, b, z} matches entry 0 through
// "b", though "a" would match entry 1. A jar already matched to an installed one does not count as
// earlier in the batch, so a later jar sharing only "y" with it stays distinct.
TEST(ClassifySameMods, Table) {
  struct Case {
    const char* name;
    std::vector<std::optional<ModIdSet>> incoming;
    std::vector<ModIdSet> installed;
    std::vector<V> want;
  } cases[] = {
      {"nothing", {}, {*ids({"a"})}, {}},
      {"empty installed set matches nothing", {ids({"a"})}, {ModIdSet{}}, {{V::Distinct{}}}},
      {"first installed, smallest shared id",
       {ids({"b", "a", "z"})},
       {*ids({"z", "b"}), *ids({"a"})},
       {{V::Installed{0, "b"}}}},
      {"earlier in batch", {ids({"a", "b"}), ids({"b", "c"})}, {}, {{V::Distinct{}}, {V::EarlierInBatch{0, "b"}}}},
      {"both installed", {ids({"x"}), ids({"x", "y"})}, {*ids({"x"})},
       {{V::Installed{0, "x"}}, {V::Installed{0, "x"}}}},
      {"refused jars never shadow", {ids({"x", "y"}), ids({"y"})}, {*ids({"x"})},
       {{V::Installed{0, "x"}}, {V::Distinct{}}}},
      {"unreadable ids", {std::nullopt, ids({"a"})}, {}, {{V::Distinct{}}, {V::Distinct{}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_same_mods(c.incoming, c.installed), c.want) << c.name;
}

TEST(WorldRecency, LevelDatThenFolderThenZero) {
  testing::TempDir dir;
  const auto world = dir.path() / "w";
  std::filesystem::create_directories(world);
  const auto set_time = [](const std::filesystem::path& p, time_t s, long ns) {
    const timespec times[2] = {{s, ns}, {s, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  set_time(world, 50, 0);
  EXPECT_EQ(world_recency_ms(world), 50000u);
  std::ofstream(world / "level.dat") << "x";
  // 1 s and 999.6 ms make 1999.6 ms, which is expected to be cut to 1999, not rounded to 2000.
  set_time(world / "level.dat", 1, 999600000);
  // Creating level.dat touched the folder's time. Setting it back to 50 s leaves the folder newer
  // than the file, so 1999 can only come from level.dat.
  set_time(world, 50, 0);
  EXPECT_EQ(world_recency_ms(world), 1999u);
  EXPECT_EQ(world_recency_ms(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace quarnel::mods
