/*
 * Checks how instances get their folders and records on disk, and how heap sizes are bounded. The
 * naming and heap tests call pure functions, mostly over tables of inputs and expected results.
 * The tests that touch the disk work in a temporary directory or data root, and compare what a
 * call returns with what the file system then holds. Order matters in the staging test, where one
 * data root passes through publish, discard and sweep, and every step relies on the folders left
 * by the one before.
 */
#include "instances/store.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "instances/instance_summary.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

// The rows walk the chain of slug, hint, transliteration and fallback. "Crème brûlée" already has
// a long enough slug, so it is never transliterated, while "Привет мир" slugs to nothing and
// becomes "Privet-mir". In the row of 31 letters, the cut at 32 characters ends on the "-", which
// is then trimmed.
TEST(FolderNames, DisplayNamesGiveTheseFolders) {
  struct Case {
    const char* name;
    const char* hint;
    const char* fallback;
    const char* folder;
  } cases[] = {
      {"My Pack!", nullptr, "instance", "My-Pack"},
      {"  x  ", nullptr, "instance", "instance"},
      {"!!!", nullptr, "", ""},
      {"My", nullptr, "", ""},
      {"--a-b__c--", nullptr, "", "a-b__c"},
      {"Привет мир", nullptr, "", "Privet-mir"},
      {"Сборка", nullptr, "", "Sborka"},
      {"Crème brûlée", nullptr, "", "Cr-me-br-l-e"},
      {"日本", nullptr, "fb", "fb"},
      {"日本", "Japan pack", "fb", "Japan-pack"},
      {"Ab", "cd", "fb", "fb"},
      {"0123456789012345678901234567890123456789", nullptr, "", "01234567890123456789012345678901"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbb", nullptr, "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"Emoji 🎮 pack", nullptr, "", "Emoji-pack"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> hint;
    // A string_view must not be built from a null pointer, so a null hint stays an empty optional.
    if (c.hint) hint = c.hint;
    EXPECT_EQ(dir_name_from_display(c.name, hint, c.fallback), c.folder) << c.name;
  }
}

TEST(FolderNames, TransliterationMarksWhatHasNoLatinSpelling) {
  EXPECT_EQ(transliterate_ascii("Щука ё"), "Shchuka io");
  EXPECT_EQ(transliterate_ascii("a日b"), "a[?]b");
}

// "PACK" must give way to "pack" even on a case-sensitive file system, since instances may move to
// one that is not.
TEST(ReserveDirName, SkipsTakenReservedAndFileNamesInAnyCase) {
  testing::TempDir dir;
  const fs::path instances = dir.path() / "instances";
  fs::create_directories(instances / "pack");
  // A plain file occupies a name just as a folder does.
  testing::write_file(instances / "default", "a file, not a folder");

  auto upper = reserve_dir_name(instances, "PACK", std::nullopt, "instance");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->name, "PACK-2");
  auto device = reserve_dir_name(instances, "con", std::nullopt, "instance");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "con-2");
  auto beside_file = reserve_dir_name(instances, "Default", std::nullopt, "instance");
  ASSERT_TRUE(beside_file);
  EXPECT_EQ(beside_file->name, "Default-2");
  EXPECT_TRUE(fs::is_directory(beside_file->path));
}

TEST(ReserveDirName, EightThreadsReservingOneNameGetEightFolders) {
  testing::TempDir dir;
  const fs::path instances = dir.path() / "instances";
  // Sized before the threads start, so each writes its own element without a lock and nothing
  // reallocates.
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto r = reserve_dir_name(instances, "Same Name", std::nullopt, "instance");
      // A failure becomes text that names no folder, so the directory check below reports it.
      names[static_cast<std::size_t>(i)] = r ? r->name : "error: " + r.error().message();
    });
  }
  for (auto& t : threads) t.join();
  const std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_TRUE(distinct.contains("Same-Name"));
  for (const auto& name : distinct) EXPECT_TRUE(fs::is_directory(instances / name)) << name;
}

TEST(WriteNewInstance, WritesTheRecordAndLeavesNothingOnFailure) {
  testing::TempDataRoot home;
  const data_root::DataRoot root(home.default_data_root());
  NewInstance spec;
  spec.name = " Мой мир ";
  spec.mc_version = "1.20.1";
  auto made = write_new_instance(root, spec);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->id, "Moi-mir");
  EXPECT_EQ(made->name, " Мой мир ");
  EXPECT_FALSE(made->ready);
  EXPECT_TRUE(fs::is_directory(root.instances_dir() / "Moi-mir" / ".minecraft"));
  auto stored = load_instance_file(root, "Moi-mir");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->uid);
  // The text form of a UUID has 36 characters, and index 14, after 8 + 1 + 4 + 1 characters, holds
  // the version digit.
  EXPECT_EQ(stored->uid->size(), 36u);
  EXPECT_EQ((*stored->uid)[14], '4');
  // The spec sets no heap, so the record gets the default for this machine's memory.
  EXPECT_EQ(stored->max_heap_mb, default_heap_mb(total_ram_mb()));

  // A folder being made goes with its contents unless the guard was disarmed.
  const fs::path partial = root.instances_dir() / "Partial";
  // Nested folders show that the guard removes a whole tree, not just an empty folder.
  fs::create_directories(partial / ".minecraft" / "saves");
  { PartialDirGuard guard(partial); }
  EXPECT_FALSE(fs::exists(partial));
  fs::create_directories(partial);
  {
    PartialDirGuard guard(partial);
    guard.disarm();
  }
  EXPECT_TRUE(fs::exists(partial));
}

// An instance made out of sight is not listed until published; a discarded one leaves neither its
// stage nor its reservation, and the start-up sweep removes only stages older than its cutoff.
TEST(StagedInstance, ListedOnlyOncePublishedAndSweptWhenLeftOver) {
  testing::TempDataRoot home;
  const data_root::DataRoot root(home.default_data_root());
  NewInstance spec;
  spec.name = "Pack";
  spec.mc_version = "1.20.1";
  // Reads the raw directory, so stages and empty reservations show up here, unlike in the instance
  // list.
  const auto names_in = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(root.instances_dir())) out.insert(e.path().filename().string());
    return out;
  };
  const auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& s : list_instances_with_status(root)) ids.push_back(s.id);
    return ids;
  };

  auto kept = write_staged_instance(root, spec);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->instance.id, "Pack");
  EXPECT_TRUE(fs::is_regular_file(kept->stage / "instance.json"));
  EXPECT_TRUE(fs::is_empty(kept->folder));
  EXPECT_EQ(listed(), std::vector<std::string>{});
  ASSERT_TRUE(publish_staged_instance(*kept));
  EXPECT_EQ(listed(), std::vector<std::string>{"Pack"});
  EXPECT_EQ(names_in(), std::set<std::string>{"Pack"});

  auto dropped = write_staged_instance(root, spec);
  ASSERT_TRUE(dropped);
  // The published "Pack" holds its name, so the next reservation moves on to the suffix.
  EXPECT_EQ(dropped->instance.id, "Pack-2");
  discard_staged_instance(*dropped);
  EXPECT_EQ(names_in(), std::set<std::string>{"Pack"});

  auto left = write_staged_instance(root, spec);
  ASSERT_TRUE(left);
  // The creation time is the run of digits between the fixed prefix and the next "-".
  const auto stage_ms = [&](const fs::path& stage) {
    const std::string name = stage.filename().string().substr(std::string(".staged-instance-").size());
    return std::stoull(name.substr(0, name.find('-')));
  };
  // The cutoff is exclusive: a stage made exactly at it stays, and one millisecond more removes
  // it.
  EXPECT_TRUE(sweep_instance_stages(root.instances_dir(), stage_ms(left->stage)).empty())
      << "a stage of this run stays";
  EXPECT_EQ(sweep_instance_stages(root.instances_dir(), stage_ms(left->stage) + 1).size(), 1u);
  EXPECT_EQ(names_in(), std::set<std::string>{"Pack"});
  EXPECT_EQ(listed(), std::vector<std::string>{"Pack"});
}

// Sizes round down to steps of 256: 3000 MiB gives a ceiling of 2816, as 3072 would exceed the
// memory. At 512 MiB the 1024 minimum still wins. With unknown memory the ceiling is 8192 and the
// last flag is false.
TEST(HeapPolicy, BoundsForATableOfMemorySizes) {
  struct Case {
    std::optional<std::uint64_t> ram;
    MemoryBounds expected;
  } cases[] = {
      {16384, {1024, 16384, 6144, 12288, 256, true}},
      {8192, {1024, 8192, 3328, 6144, 256, true}},
      {4096, {1024, 4096, 2048, 3072, 256, true}},
      {3000, {1024, 2816, 2048, 2048, 256, true}},
      {1024, {1024, 1024, 1024, 1024, 256, true}},
      {512, {1024, 1024, 1024, 1024, 256, true}},
      {std::nullopt, {1024, 8192, 2048, 8192, 256, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(memory_bounds(c.ram), c.expected) << (c.ram ? *c.ram : 0);
  }
}

// 2944 is 11.5 steps of 256 and rounds up to 3072, while 2943 falls to 2816. The largest 32-bit
// value guards against overflow: adding half a step in 32 bits would wrap to 127 and end at 1024
// instead of the ceiling.
TEST(HeapPolicy, ChosenValuesSnapToTheNearestStepWithinTheBounds) {
  const std::optional<std::uint64_t> ram = 16384;
  EXPECT_EQ(clamp_heap_mb(0, ram), 1024u);
  EXPECT_EQ(clamp_heap_mb(500, ram), 1024u);
  EXPECT_EQ(clamp_heap_mb(3000, ram), 3072u);
  EXPECT_EQ(clamp_heap_mb(2943, ram), 2816u);
  EXPECT_EQ(clamp_heap_mb(2944, ram), 3072u);
  EXPECT_EQ(clamp_heap_mb(99999, ram), 16384u);
  EXPECT_EQ(clamp_heap_mb(4294967295u, ram), 16384u);
  EXPECT_EQ(clamp_heap_mb(100000, std::nullopt), 8192u);
  EXPECT_TRUE(total_ram_mb().has_value());
}

}  // namespace
}  // namespace quarnel::instances
