#include "mods/txn/txn.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::mods::txn {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

TxnPlan copy_plan(std::vector<StageEntry> stage, std::vector<CreateEntry> create, std::optional<std::string> keep) {
  TxnPlan plan;
  plan.kind.value = TxnKind::DataCopy{"Other"};
  plan.stage = std::move(stage);
  plan.create = std::move(create);
  if (keep) plan.set_aside.value = SetAsideDisposal::Keep{*keep};
  return plan;
}

CreateEntry created(std::string rel, std::string sha1) {
  return CreateEntry{std::move(rel), std::move(sha1), std::nullopt, false, false, std::nullopt};
}

TEST(TxnRecord, WritesEveryMemberAndReadsStrictly) {
  Record r{1, 42, {"abc"}, copy_plan({{"a/b", "ff", std::nullopt}}, {created("a/b", "ee")}, "quarnel/replaced/x")};
  const std::string text = record_to_json(r);
  EXPECT_NE(text.find("\"prior_pack_origin\": null"), std::string::npos);
  EXPECT_NE(text.find("\"data_copy\": {\n"), std::string::npos);
  auto back = record_from_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->plan.create, r.plan.create);
  EXPECT_EQ(back->plan.set_aside, r.plan.set_aside);
  EXPECT_EQ(back->registry_order, r.registry_order);

  const std::string base = R"("version":1,"created_unix_ms":5,"kind":{"mod_update":{"name":"n","to":"2"}},"stage":[],"create":[])";
  const std::pair<std::string, bool> cases[] = {
      {"{" + base + "}", true},
      {"{" + base + R"(,"registry_order":null})", false},
      {"{" + base + R"(,"set_aside":{"kind":"keep"}})", false},
      {"{" + base + R"(,"set_aside":{"kind":"delete","folder":"x"}})", true},
      {"{" + base + R"(,"unknown":[1]})", true},
      {"{" + base + R"(,"version":1})", false},
      {"{" + base + "}  \n", true},
      {"{" + base + "} x", false},
      {R"({"version":1.5,"created_unix_ms":5,"kind":{"data_copy":{"source":"s"}},"stage":[],"create":[]})", false},
      {R"({"version":1,"created_unix_ms":5,"kind":"data_copy","stage":[],"create":[]})", false},
      {R"({"version":1,"created_unix_ms":5,"kind":{"pack_update":{"pack":"p","to":"2"}},"stage":[],"create":[]})", false},
      {R"({"version":1,"created_unix_ms":5,"kind":{"data_copy":{"source":"s"}},"stage":[],"create":[{"rel":"a","sha1":"b"}]})", false},
  };
  for (const auto& [text_case, ok] : cases) EXPECT_EQ(record_from_json(text_case).has_value(), ok) << text_case;
}

TEST(TxnNames, StampIdsAndPlainRels) {
  EXPECT_EQ(parse_stamp_id("1700000000000-0a1b2c3d"), 1700000000000u);
  EXPECT_EQ(parse_stamp_id("0-00000000"), 0u);
  for (const char* bad : {"-0a1b2c3d", "12345678901234567890-0a1b2c3d", "1-0A1B2C3D", "1-0a1b2c3", "1-0a1b2c3d.tmp",
                          "1-0a1b2c3d-kept", "+1-0a1b2c3d"}) {
    EXPECT_FALSE(parse_stamp_id(bad)) << bad;
  }
  const auto id = new_stamp_id(std::chrono::system_clock::now());
  EXPECT_TRUE(parse_stamp_id(id)) << id;
  for (const char* ok : {"mods/a.jar", "quarnel/replaced/x y", "a/./b", "a//b"}) EXPECT_TRUE(is_plain_rel(ok)) << ok;
  for (const char* bad : {"", "../x", "a/../b", "./a", "/a", "C:x", "a\\b", ".."}) EXPECT_FALSE(is_plain_rel(bad)) << bad;
}

struct Instance : ::testing::Test {
  testing::TempDir dir;
  fs::path inst = dir.path() / "inst";
  fs::path game = inst / ".minecraft";
};

TEST_F(Instance, AnOpenTransactionBlocksTheNextAndKeptOrStagingFoldersDoNot) {
  auto unsafe = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, "../out"));
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().get<v::ModsInstancePath>()->details, "not a folder inside the instance");
  fs::create_directories(txn_root(inst) / "1-00000000-kept");
  fs::create_directories(txn_root(inst) / "2-00000000.tmp");
  auto first = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, std::nullopt));
  ASSERT_TRUE(first);
  const fs::path folder = first->folder;
  first->guard.unlock();
  auto second = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, std::nullopt));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().get<v::ContentUpdateUnfinished>()->folder, folder.string());
}

TEST_F(Instance, FinishMovesKeptFilesToAFreeName) {
  write_file(game / "maps" / "a", "old");
  fs::create_directories(inst / "quarnel" / "replaced" / "K");
  auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"maps/a", "x", std::nullopt}}, {}, "quarnel/replaced/K"));
  ASSERT_TRUE(txn);
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[0]));
  auto kept = finish_txn(*txn);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kind, KeptFiles::Kind::MovedTo);
  EXPECT_EQ(kept->path, inst / "quarnel" / "replaced" / "K (2)");
  EXPECT_EQ(testing::read_file(kept->path / "maps" / "a"), "old");
  EXPECT_FALSE(fs::exists(txn->folder));
}

TEST_F(Instance, AnUndoThatCannotPutEverythingBackSetsTheFolderAside) {
  write_file(game / "maps" / "a", "old");
  write_file(game / "maps" / "b", "other");
  auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"maps/a", "x", std::nullopt}, {"maps/b", "y", std::nullopt}},
                                                     {created("../evil", "00")}, "quarnel/replaced/K"));
  ASSERT_TRUE(txn);
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[0]));
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[1]));
  write_file(game / "maps" / "b", "someone else's");  // its name is taken now
  Error out = undo_txn(std::move(*txn), v::Io{.path = "p", .details = "cause"});
  const auto* partial = out.get<v::ContentUpdateRollbackIncomplete>();
  ASSERT_TRUE(partial) << out.message();
  EXPECT_TRUE(partial->folder.ends_with("-kept"));
  EXPECT_EQ(partial->stuck, (std::vector<std::string>{"../evil (an unsafe path in the record)", "maps/b (name taken)"}));
  EXPECT_EQ(testing::read_file(game / "maps" / "a"), "old");
  EXPECT_TRUE(open_txns(inst)->empty());
}

TEST_F(Instance, RecoveryHandlesStagingClosedAndUnreadableFolders) {
  const fs::path root = txn_root(inst);
  fs::create_directories(root / "99-00000000.tmp");
  fs::create_directories(root / "100-00000000.tmp");
  write_file(root / "5-00000001" / "closed", "");
  write_file(root / "5-00000001" / "keep", "quarnel/replaced/R");
  write_file(root / "5-00000001" / "files" / "maps" / "a", "kept");
  write_file(root / "6-00000002" / "record.json",
             R"({"version":2,"created_unix_ms":6,"kind":{"data_copy":{"source":"s"}},"stage":[],"create":[]})");
  write_file(root / "7-00000003" / "closed", "");
  write_file(root / "7-00000003" / "keep", "../up");
  write_file(root / "7-00000003" / "files" / "x", "x");
  const auto report = recover_txn(inst, 100, true);
  EXPECT_FALSE(fs::exists(root / "99-00000000.tmp"));
  EXPECT_TRUE(fs::exists(root / "100-00000000.tmp"));
  EXPECT_EQ(testing::read_file(inst / "quarnel" / "replaced" / "R" / "maps" / "a"), "kept");
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].outcome, RecoveredTxn::Outcome::KeptAside);
  // Closed ones in listing order first, then the open ones.
  EXPECT_EQ(report[1].details, "its kept files could not be moved out: an unsafe keep folder: ../up");
  EXPECT_EQ(report[2].details, "unknown record version 2");
  EXPECT_TRUE(fs::exists(root / "6-00000002-kept"));
  EXPECT_EQ(recovery_entry_line("N", "i", report[0]),
            "[update-recovery] «N» (i): moved files an earlier copy replaced to " +
                (inst / "quarnel" / "replaced" / "R").string());
}

}  // namespace
}  // namespace quarnel::mods::txn
