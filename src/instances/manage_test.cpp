/*
 * Exercises creating, renaming and rewriting instance records against real folders in a temporary
 * data root. Tests call the functions directly, then check the returned record or the error's tag,
 * and often the disk as well, since a refusal must leave the folders as they were. A few tests
 * switch on process-wide state, such as a running move, a write claim or the repair flag. That
 * state has to end inside the test, or later tests would be refused too.
 */
#include "instances/manage.hpp"

#include <gtest/gtest.h>

#include "data_root/move/move_state.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

// Only the name and the heap vary between tests; with no `heap` the request carries no limit at
// all.
CreateRequest request(std::string name, std::optional<std::uint32_t> heap = std::nullopt) {
  CreateRequest r;
  r.name = std::move(name);
  r.mc_version = "1.20.1";
  r.max_heap_mb = heap;
  return r;
}

class ManageTest : public ::testing::Test {
 protected:
  // Returns the created record so that a test can use the id the creation chose instead of
  // assuming it equals `name`.
  InstanceWithStatus make(const std::string& name) {
    auto made = create_instance_dir(root, request(name));
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }
  // Tests compare the tag and not the message, so the wording of an error can change without
  // breaking them.
  std::string kind_of(const Error& e) { return std::string(e.tag()); }

  testing::TempDataRoot home;
  // Must stay below `home`: members are initialised in declaration order, and this one is built
  // from the temporary folder.
  data_root::DataRoot root{home.default_data_root()};
};

TEST_F(ManageTest, NameRuleCountsCharactersOfTheTrimmedName) {
  EXPECT_EQ(kind_of(check_instance_name("   ").error()), "instance_name_empty");
  // 36 characters are passed in, but 32 remain after trimming, which is exactly the limit.
  EXPECT_TRUE(check_instance_name("  " + std::string(32, 'a') + "  "));
  const auto too_long = check_instance_name(std::string(33, 'a'));
  ASSERT_FALSE(too_long);
  const auto* v = too_long.error().get<error::variants::InstanceNameTooLong>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->actual, 33u);
  EXPECT_EQ(v->max, 32u);
  // Each of these letters takes two bytes in UTF-8, so 32 of them are 64 bytes. A check that
  // counted bytes would refuse the name.
  std::string cyrillic;
  for (int i = 0; i < 32; ++i) cyrillic += "ж";
  EXPECT_TRUE(check_instance_name(cyrillic));
  EXPECT_FALSE(check_instance_name(cyrillic + "ж"));
}

TEST_F(ManageTest, CreateKeepsTheNameAsGivenAndSnapsTheHeap) {
  // The id loses the outer spaces while the name keeps them. The heap of 2943 comes back as 2816,
  // which is 11 times 256.
  auto made = create_instance_dir(root, request("  Survival  ", 2943));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, "Survival");
  EXPECT_EQ(made->name, "  Survival  ");
  EXPECT_EQ(made->max_heap_mb, 2816u);
  EXPECT_FALSE(fs::exists(root.app_file()));  // creation does not touch the active instance
}

TEST_F(ManageTest, CreateIsRefusedWhileTheDataFolderMoves) {
  // Held in a named variable so that the move is still running when the creation is tried.
  auto guard = data_root::begin_move();
  ASSERT_TRUE(guard);
  auto made = create_instance_dir(root, request("Pack"));
  ASSERT_FALSE(made);
  EXPECT_EQ(kind_of(made.error()), "data_relocation_in_progress");
  // The refusal has to come before any folder is made.
  EXPECT_FALSE(fs::exists(root.instances_dir() / "Pack"));
}

TEST_F(ManageTest, RenameMovesTheFolderAndTheActivePointer) {
  make("First");
  const auto other = make("Other");
  testing::write_file(root.app_file(), R"({"active_instance": "First"})");
  // A record from before uids gets one first.
  auto record = load_instance_file(root, "First");
  record->uid.reset();
  ASSERT_TRUE(store_instance_file(root, *record));

  auto moved = rename_instance_dir_body(root, "First", "Second world");
  ASSERT_TRUE(moved) << moved.error().message();
  // The space in the requested name becomes a hyphen in the id. The record's own name stays
  // "First", because this call renames the folder and not the displayed name.
  EXPECT_EQ(moved->id, "Second-world");
  EXPECT_EQ(moved->name, "First");
  EXPECT_FALSE(fs::exists(root.instances_dir() / "First"));
  EXPECT_TRUE(load_instance_file(root, "Second-world")->uid.has_value());
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "Second-world");

  // Renaming another instance leaves app.json as it is.
  ASSERT_TRUE(rename_instance_dir_body(root, other.id, "Third"));
  EXPECT_EQ(read_app_json(root.app_file())->active_instance, "Second-world");
  // A case-only change is a real rename here.
  auto recased = rename_instance_dir_body(root, "Third", "THIRD");
  ASSERT_TRUE(recased);
  EXPECT_EQ(recased->id, "THIRD");
  // The same folder name again moves nothing.
  EXPECT_EQ(rename_instance_dir_body(root, "THIRD", "THIRD!")->id, "THIRD");
}

TEST_F(ManageTest, RenameRefusals) {
  make("Pack");
  make("Taken");
  // Ids that are not plain folder names are reported as not found. "!" leaves nothing usable for a
  // folder name, and "Taken" collides with the second instance made above.
  struct Case {
    std::string id;
    std::string new_name;
    std::string kind;
  } cases[] = {
      {"..", "Fine", "instance_not_found"},
      {"a/b", "Fine", "instance_not_found"},
      {"Pack", "!", "instance_dir_name_empty"},
      {"Pack", "aux", "instance_dir_name_reserved"},
      {"Pack", "Taken", "instance_dir_name_taken"},
  };
  for (const auto& c : cases) {
    auto r = rename_instance_dir_body(root, c.id, c.new_name);
    ASSERT_FALSE(r) << c.id << " " << c.new_name;
    EXPECT_EQ(kind_of(r.error()), c.kind) << c.id << " " << c.new_name;
  }
  {
    // The claim lives only in this block, so the next refusal can come from the repair flag alone.
    auto claim = process::claim_instance_write("Pack");
    EXPECT_EQ(kind_of(rename_instance_dir_body(root, "Pack", "Fresh").error()), "instance_busy");
  }
  // The flag is global and is put back by hand. The check in between is an EXPECT, which lets the
  // reset run even when it fails.
  process::repair_in_progress() = true;
  EXPECT_EQ(kind_of(rename_instance_dir_body(root, "Pack", "Fresh").error()), "instance_busy");
  process::repair_in_progress() = false;
  EXPECT_TRUE(fs::exists(root.instances_dir() / "Pack"));
}

TEST_F(ManageTest, NameAndVersionWritersChangeOnlyTheirFields) {
  const auto made = make("Pack");
  // The leading space survives and the id stays "Pack": a new displayed name does not move the
  // folder.
  auto named = apply_instance_name(root, made.id, " Новое имя");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, " Новое имя");
  EXPECT_EQ(named->id, "Pack");
  EXPECT_EQ(kind_of(apply_instance_name(root, "missing", "x").error()), "io");

  auto fabric = write_instance_version(root, made.id, "1.21", LoaderKind::Fabric, "0.16.0");
  ASSERT_TRUE(fabric);
  EXPECT_EQ(fabric->loader_version, "0.16.0");
  // Vanilla has no loader, so the loader version passed along is dropped and not stored.
  auto vanilla = write_instance_version(root, made.id, "1.21", LoaderKind::Vanilla, "0.16.0");
  EXPECT_EQ(vanilla->loader_version, std::nullopt);
  // Puts Fabric back, so that the next call has loader fields it could wrongly clear.
  ASSERT_TRUE(write_instance_version(root, made.id, "1.21", LoaderKind::Fabric, "0.16.0"));
  auto only_mc = write_instance_mc_version(root, made.id, "1.21.1");
  EXPECT_EQ(only_mc->mc_version, "1.21.1");
  EXPECT_EQ(only_mc->loader, LoaderKind::Fabric);
  EXPECT_EQ(only_mc->loader_version, "0.16.0");
  EXPECT_EQ(only_mc->name, " Новое имя");
}

}  // namespace
}  // namespace quarnel::instances
