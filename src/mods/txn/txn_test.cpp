/*
 * Exercises the record's text format, the name rules, and whole transactions against real folders
 * under a temporary directory. The Instance tests go through begin_txn, set-aside, finishing, undo
 * and recovery as a caller would. The Undo tests skip begin_txn and call restore_txn_rows on files
 * laid out by hand, so each state an interrupted run can leave is set up directly. Many tests are
 * tables whose cases wipe the instance first. A transaction holds its instance's mutex, so a test
 * has to drop, move away or unlock one before it begins the next on the same thread.
 */
#include "mods/txn/txn.hpp"

#include <gtest/gtest.h>

#include "mods/installed/installed_registry.hpp"
#include "network/digest.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::txn {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

// Without `keep` the plan's set_aside stays at its default.
TxnPlan copy_plan(std::vector<StageEntry> stage, std::vector<CreateEntry> create, std::optional<std::string> keep) {
  TxnPlan plan;
  plan.kind.value = TxnKind::DataCopy{"Other"};
  plan.stage = std::move(stage);
  plan.create = std::move(create);
  if (keep) plan.set_aside.value = SetAsideDisposal::Keep{*keep};
  return plan;
}

// Describes a file that was not there before: no project, nothing pre-existing, no disabled twin,
// no prior row. An undo may therefore delete it, provided its contents still match.
CreateEntry created(std::string rel, std::string sha1) {
  return CreateEntry{std::move(rel), std::move(sha1), std::nullopt, false, false, std::nullopt};
}

// First a record goes to text and back, then a table fixes what the reader refuses.
TEST(TxnRecord, WritesEveryMemberAndReadsStrictly) {
  Record r{1, 42, {"abc"}, copy_plan({{"a/b", "ff", std::nullopt}}, {created("a/b", "ee")}, "quarnel/replaced/x")};
  const std::string text = record_to_json(r);
  // An empty optional is written out as null, not left away.
  EXPECT_NE(text.find("\"prior_pack_origin\": null"), std::string::npos);
  EXPECT_NE(text.find("\"data_copy\": {\n"), std::string::npos);
  auto back = record_from_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->plan.create, r.plan.create);
  EXPECT_EQ(back->plan.set_aside, r.plan.set_aside);
  EXPECT_EQ(back->registry_order, r.registry_order);

  // Has no braces, so a case can append members before closing the object. It also shows that
  // registry_order, set_aside and a mod update's "from" may be absent.
  const std::string base = R"("version":1,"created_unix_ms":5,"kind":{"mod_update":{"name":"n","to":"2"}},"stage":[],"create":[])";
  // Each case pairs a text with whether it must parse. Absent and null differ: registry_order may
  // be missing but not null. A "keep" needs its folder, while "delete" puts up with one. Unknown
  // members are skipped, but a repeated member is refused, and after the closing brace only white
  // space may follow.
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
  // The text is printed on failure, since the cases have no names.
  for (const auto& [text_case, ok] : cases) EXPECT_EQ(record_from_json(text_case).has_value(), ok) << text_case;
}

// The id rules matter beyond parsing: a name that fails here is a folder open_txns does not look
// at.
TEST(TxnNames, StampIdsAndPlainRels) {
  EXPECT_EQ(parse_stamp_id("1700000000000-0a1b2c3d"), 1700000000000u);
  EXPECT_EQ(parse_stamp_id("0-00000000"), 0u);
  // In turn: no digits, twenty digits, upper-case hex, seven hex digits, the two suffixes of
  // staging and set-aside folders, and a sign.
  for (const char* bad : {"-0a1b2c3d", "12345678901234567890-0a1b2c3d", "1-0A1B2C3D", "1-0a1b2c3", "1-0a1b2c3d.tmp",
                          "1-0a1b2c3d-kept", "+1-0a1b2c3d"}) {
    EXPECT_FALSE(parse_stamp_id(bad)) << bad;
  }
  // The writer and the parser must agree, or a transaction just begun would not be found again.
  const auto id = new_stamp_id(std::chrono::system_clock::now());
  EXPECT_TRUE(parse_stamp_id(id)) << id;
  // "a/./b" and "a//b" pass because only a leading "." is refused and empty segments are skipped.
  for (const char* ok : {"mods/a.jar", "quarnel/replaced/x y", "a/./b", "a//b"}) EXPECT_TRUE(is_plain_rel(ok)) << ok;
  for (const char* bad : {"", "../x", "a/../b", "./a", "/a", "C:x", "a\\b", ".."}) EXPECT_FALSE(is_plain_rel(bad)) << bad;
}

// The members are built in this order, each path from the one before. Nothing creates `inst`
// itself; begin_txn and write_file make the folders they need.
struct Instance : ::testing::Test {
  testing::TempDir dir;
  fs::path inst = dir.path() / "inst";
  fs::path game = inst / ".minecraft";
};

// At most one transaction may be open per instance, and folders with other names must not count as
// one.
TEST_F(Instance, AnOpenTransactionBlocksTheNextAndKeptOrStagingFoldersDoNot) {
  // The refused call took the lock by value and released it on return; otherwise the next
  // lock_txn_dir would block this thread.
  auto unsafe = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, "../out"));
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().get<v::ModsInstancePath>()->details, "not a folder inside the instance");
  fs::create_directories(txn_root(inst) / "1-00000000-kept");
  fs::create_directories(txn_root(inst) / "2-00000000.tmp");
  auto first = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, std::nullopt));
  ASSERT_TRUE(first);
  const fs::path folder = first->folder;
  // `first` is still alive and would hold the mutex, so the next lock would wait for ever. Its
  // record stays on the disk, and that is what refuses the second one.
  first->guard.unlock();
  auto second = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, std::nullopt));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().get<v::ContentUpdateUnfinished>()->folder, folder.string());
}

// The keep folder "K" exists already, so the kept files must go to "K (2)" and not be mixed into
// it.
TEST_F(Instance, FinishMovesKeptFilesToAFreeName) {
  write_file(game / "maps" / "a", "old");
  fs::create_directories(inst / "quarnel" / "replaced" / "K");
  // "x" is not the file's SHA-1; setting a file aside does not compare contents.
  auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"maps/a", "x", std::nullopt}}, {}, "quarnel/replaced/K"));
  ASSERT_TRUE(txn);
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[0]));
  auto kept = finish_txn(*txn);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kind, KeptFiles::Kind::MovedTo);
  EXPECT_EQ(kept->path, inst / "quarnel" / "replaced" / "K (2)");
  // The path below the keep folder is the one the file had below ".minecraft".
  EXPECT_EQ(testing::read_file(kept->path / "maps" / "a"), "old");
  // finish_txn deletes at once by default; with Background the folder might still be there at this
  // point.
  EXPECT_FALSE(fs::exists(txn->folder));
}

// Takes both ways through close_record: the rename of the record, and the separate marker when
// there is no record to rename.
TEST_F(Instance, ClosingLeavesTheMarkerWithOrWithoutTheRecord) {
  for (const bool record_there : {true, false}) {
    SCOPED_TRACE(record_there ? "record there" : "record gone");
    auto txn = begin_txn(lock_txn_dir(inst), copy_plan({}, {}, std::nullopt));
    ASSERT_TRUE(txn);
    ASSERT_EQ(*open_txns(inst), std::vector<std::string>{txn->id});
    // Makes the rename fail with "not found", which leads into the fallback.
    if (!record_there) fs::remove(txn->folder / "record.json");
    ASSERT_TRUE(close_txn(*txn));
    EXPECT_TRUE(fs::exists(txn->folder / "closed"));
    EXPECT_FALSE(fs::exists(txn->folder / "record.json"));
    EXPECT_TRUE(open_txns(inst)->empty());
    fs::remove_all(txn->folder);
  }
}

// One entry has an unsafe path and one has its old name taken. The undo must still put back the
// third, report the other two and leave no open transaction.
TEST_F(Instance, AnUndoThatCannotPutEverythingBackSetsTheFolderAside) {
  write_file(game / "maps" / "a", "old");
  write_file(game / "maps" / "b", "other");
  auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"maps/a", "x", std::nullopt}, {"maps/b", "y", std::nullopt}},
                                                     {created("../evil", "00")}, "quarnel/replaced/K"));
  ASSERT_TRUE(txn);
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[0]));
  ASSERT_TRUE(set_aside_file(*txn, txn->plan.stage[1]));
  write_file(game / "maps" / "b", "someone else's");  // its name is taken now
  // The cause passed in would come back unchanged after a full undo; here a rollback error takes
  // its place.
  Error out = undo_txn(std::move(*txn), v::Io{.path = "p", .details = "cause"});
  const auto* partial = out.get<v::ContentUpdateRollbackIncomplete>();
  ASSERT_TRUE(partial) << out.message();
  EXPECT_TRUE(partial->folder.ends_with("-kept"));
  // The undo deals with created files before the ones set aside, so the created path comes first
  // though its entry is the later member of the plan.
  EXPECT_EQ(partial->stuck, (std::vector<std::string>{"../evil (an unsafe path in the record)", "maps/b (name taken)"}));
  EXPECT_EQ(testing::read_file(game / "maps" / "a"), "old");
  // A folder named "-kept" no longer parses as an id, so new transactions are not blocked by it.
  EXPECT_TRUE(open_txns(inst)->empty());
}

// Lays out by hand what exits at different moments can leave: two staging folders, two closed
// transactions, and an open one whose record cannot be used.
TEST_F(Instance, RecoveryHandlesStagingClosedAndUnreadableFolders) {
  const fs::path root = txn_root(inst);
  fs::create_directories(root / "99-00000000.tmp");
  fs::create_directories(root / "100-00000000.tmp");
  write_file(root / "5-00000001" / "closed", "");
  write_file(root / "5-00000001" / "keep", "quarnel/replaced/R");
  write_file(root / "5-00000001" / "files" / "maps" / "a", "kept");
  // Version 2 is not one the reader knows. Without a plan there is nothing to undo by, so the
  // folder is set aside under a "-kept" name.
  write_file(root / "6-00000002" / "record.json",
             R"({"version":2,"created_unix_ms":6,"kind":{"data_copy":{"source":"s"}},"stage":[],"create":[]})");
  write_file(root / "7-00000003" / "closed", "");
  // The keep text is refused by is_plain_rel, so these kept files have nowhere to go.
  write_file(root / "7-00000003" / "keep", "../up");
  write_file(root / "7-00000003" / "files" / "x", "x");
  // The cutoff of 100 is exclusive: the staging folder stamped 99 goes, the one stamped 100 stays,
  // as it may belong to a running begin_txn.
  const auto report = recover_txn(inst, 100, true);
  EXPECT_FALSE(fs::exists(root / "99-00000000.tmp"));
  EXPECT_TRUE(fs::exists(root / "100-00000000.tmp"));
  EXPECT_EQ(testing::read_file(inst / "quarnel" / "replaced" / "R" / "maps" / "a"), "kept");
  // Swept staging folders are not reported; the three entries are the two closed transactions and
  // the unreadable one.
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

std::string sha1_of(std::string_view bytes) {
  return network::hex_digest(network::DigestKind::Sha1, bytes);
}

InstalledMod row_of(std::string filename, std::string sha1, bool enabled = true) {
  InstalledMod row;
  row.filename = std::move(filename);
  row.sha1 = std::move(sha1);
  // Read from the row, because the parameter has been moved from by now.
  row.name = row.filename;
  row.enabled = enabled;
  return row;
}

// Gives the digests as stored, without lowering them, so a test sees both the order and the letter
// case.
std::vector<std::string> registry_shas(const fs::path& inst) {
  std::vector<std::string> out;
  const auto registry = read_installed_registry(inst);
  for (const auto& r : registry->mods) out.push_back(r.sha1);
  return out;
}

// The set-aside in two steps: the kept copy linked first, the old name removed later. An undo in
// between leaves the file where it is without reading it (its row may name other bytes), one
// after it brings the file back, and a file replaced in between is the one kept.
TEST_F(Instance, ALinkedAsideFileIsUndoneAtEitherStepAndAReplacedOneIsKept) {
  struct Case {
    std::string name;
    bool finish;          // finish_set_aside before the undo
    bool replace_first;   // another file under the name before finish_set_aside
    std::string back;     // what the name holds after the undo
  };
  // The cases follow one transaction through its steps. In the last, "new" is the file
  // finish_set_aside moved, so "new" is also what the undo must bring back.
  const Case cases[] = {
      {"linked only", false, false, "old"},
      {"set aside", true, false, "old"},
      {"replaced, then set aside", true, true, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inst);
    write_file(game / "mods" / "a.jar", "old");
    write_file(game / "maps" / "b", "map");
    // The row names bytes the jar no longer has: only the link tells the file never moved.
    ASSERT_TRUE(upsert_installed(inst, row_of("a.jar", std::string(40, 'e'))));
    // The registry's bytes beforehand. Comparing whole texts later shows that the row returns with
    // each of its members as it was.
    const auto registry = testing::read_file(registry_file_path(inst));
    auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"mods/a.jar", std::string(40, 'e'), row_of("a.jar", std::string(40, 'e'))},
                                                        {"maps/b", sha1_of("map"), std::nullopt}},
                                                       {}, std::nullopt));
    ASSERT_TRUE(txn) << txn.error().debug();
    for (const auto& entry : txn->plan.stage) EXPECT_TRUE(link_aside_file(inst, txn->folder, entry));
    // Linking adds a second name and takes nothing away from the game folder.
    EXPECT_EQ(testing::read_file(game / "mods" / "a.jar"), "old");
    if (c.replace_first) {
      // Removed first so that the new file is a separate one: writing through the old name could
      // change the linked copy as well.
      fs::remove(game / "mods" / "a.jar");
      write_file(game / "mods" / "a.jar", "new");
    }
    if (c.finish) {
      for (const auto& entry : txn->plan.stage) ASSERT_TRUE(finish_set_aside(*txn, entry));
      EXPECT_FALSE(fs::exists(game / "mods" / "a.jar"));
      // finish_set_aside leaves the registry alone, so the row is dropped here as a caller would
      // do it.
      ASSERT_TRUE(remove_installed(inst, std::string(40, 'e')));
    }
    // Copied now because the transaction is moved into the rollback on the next line.
    const fs::path folder = txn->folder;
    Rollback undone = rollback_txn(std::move(*txn));
    EXPECT_TRUE(undone.clean) << ::testing::PrintToString(undone.stuck);
    EXPECT_EQ(testing::read_file(game / "mods" / "a.jar"), c.back);
    EXPECT_EQ(testing::read_file(game / "maps" / "b"), "map");
    EXPECT_EQ(testing::read_file(registry_file_path(inst)), registry);
    // After a clean undo the transaction folder is deleted, not set aside.
    EXPECT_FALSE(fs::exists(folder));
  }
  // A file gone from its old name after the link keeps its kept copy, which the undo brings back.
  {
    fs::remove_all(inst);
    write_file(game / "mods" / "a.jar", "old");
    auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"mods/a.jar", sha1_of("old"), std::nullopt}}, {}, std::nullopt));
    ASSERT_TRUE(txn);
    EXPECT_TRUE(link_aside_file(inst, txn->folder, txn->plan.stage[0]));
    // Leaves the link in the transaction folder as the file's only name.
    fs::remove(game / "mods" / "a.jar");
    // Finding nothing under the old name counts as success, and the kept copy is not touched.
    ASSERT_TRUE(finish_set_aside(*txn, txn->plan.stage[0]));
    EXPECT_TRUE(rollback_txn(std::move(*txn)).clean);
    EXPECT_EQ(testing::read_file(game / "mods" / "a.jar"), "old");
  }
  // Where no link can be made (a folder), the move does it all.
  fs::create_directories(game / "shaderpacks" / "dir");
  auto txn = begin_txn(lock_txn_dir(inst), copy_plan({{"shaderpacks/dir", "00", std::nullopt}}, {}, std::nullopt));
  ASSERT_TRUE(txn);
  // A folder cannot be hard-linked, so the answer is false and nothing has changed yet.
  EXPECT_FALSE(link_aside_file(inst, txn->folder, txn->plan.stage[0]));
  // A rename handles a folder as well as a file, so this one call does the whole set-aside.
  ASSERT_TRUE(move_aside_file(*txn, txn->plan.stage[0]));
  EXPECT_FALSE(fs::exists(game / "shaderpacks" / "dir"));
  EXPECT_TRUE(rollback_txn(std::move(*txn)).clean);
  EXPECT_TRUE(fs::is_directory(game / "shaderpacks" / "dir"));
}

// Further reader rules, above all for "kind" and the instance a pack update started from.
TEST(TxnRecord, ReaderTable) {
  const std::string head = R"("version":1,"created_unix_ms":5,"stage":[],"create":[])";
  // Puts the given members after the common ones and closes the object.
  const auto with = [&](const std::string& rest) { return "{" + head + "," + rest + "}"; };
  const std::string kind = R"("kind":{"mod_update":{"name":"n","to":"2"}})";
  // Stops right after the colon; each case supplies the prior instance's value.
  const std::string prior = R"("kind":{"pack_update":{"pack":"p","from":"1","to":"2"}},"prior_instance":)";
  struct Case {
    std::string text;
    bool ok;
  };
  // A record has exactly one known kind. An unknown set_aside kind is refused, and so is null. The
  // prior instance needs both mc_version and loader, the latter as a name or as an index: 3 is
  // accepted, 5 is out of range. Inside a stage entry the same rule holds as at the top: a
  // repeated member fails, an unknown one is skipped.
  const Case cases[] = {
      {with(R"("kind":{"mod_update":{"name":"n","from":null,"to":"2"}})"), true},
      {with(R"("kind":{"other":{"x":"y"}})"), false},
      {with(R"("kind":{"mod_update":{"name":"n","to":"2"},"data_copy":{"source":"s"}})"), false},
      {with(R"("version":-1,)" + kind), false},
      {with(R"("created_unix_ms":18446744073709551616,)" + kind), false},
      {with(kind + R"(,"set_aside":{"kind":"move"})"), false},
      {with(kind + R"(,"set_aside":null)"), false},
      {with(prior + R"({"mc_version":"1.20","loader":"fabric"})"), true},
      {with(prior + R"({"mc_version":"1.20","loader":3})"), true},
      {with(prior + R"({"mc_version":"1.20","loader":5})"), false},
      {with(prior + R"({"mc_version":"1.20"})"), false},
      {with(prior + R"({"loader":"forge"})"), false},
      {R"({"version":1,"created_unix_ms":5,"kind":{"data_copy":{"source":"s"}},"stage":[{"rel":"a","sha1":"b","rel":"c"}],"create":[]})", false},
      {R"({"version":1,"created_unix_ms":5,"kind":{"data_copy":{"source":"s"}},"stage":[{"rel":"a","sha1":"b","x":1}],"create":[]})", true},
      {"[1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(record_from_json(c.text).has_value(), c.ok) << c.text;
  // An index names the loader of the same position; a written record carries the token.
  auto read = record_from_json(with(prior + R"({"mc_version":"1.20","loader":4,"loader_version":null})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->plan.prior_instance->loader.kind, instances::LoaderKind::NeoForge);
  // Reading index 4 and writing the record again gives the name, so a number does not survive a
  // rewrite.
  EXPECT_NE(record_to_json(*read).find("\"loader\": \"neoforge\""), std::string::npos);
}

// restore_txn_rows against instances built by hand, each case its own transaction folder.
struct Undo : Instance {
  // Only a path: no record is written, because restore_txn_rows is handed its plan directly. The
  // folder appears once keep() puts a file in it.
  fs::path folder = txn_root(inst) / "1-00000000";
  void keep(const std::string& rel, const std::string& bytes) { write_file(join_rel(folder / "files", rel), bytes); }
  void place(const std::string& rel, const std::string& bytes) { write_file(join_rel(game, rel), bytes); }
  // Returns the lines for what could not go back; an empty list means a full undo. Without `order`
  // no recorded row order is given.
  std::vector<std::string> run(const TxnPlan& plan, const std::vector<std::string>& order = {}) {
    return restore_txn_rows(inst, folder, plan, order);
  }
};

// Five unsafe paths stand among two good entries. Each must be reported without stopping the undo
// of the others.
TEST_F(Undo, UnsafeRelsAreReportedAndTheRestStillGoesBack) {
  place("mods/new.jar", "new");
  keep("mods/old.jar", "old");
  TxnPlan plan;
  plan.stage = {{"mods/old.jar", sha1_of("old"), std::nullopt}, {"../y", "00", std::nullopt}};
  plan.create = {created("mods/new.jar", sha1_of("new"))};
  for (const char* bad : {"../x.jar", "a\\b.jar", "/x.jar", "C:x.jar"}) plan.create.push_back(created(bad, "00"));
  // Created entries are undone from last to first, so "C:x.jar", added last, heads the list and
  // "../x.jar" ends it. The staged entry follows after all of them.
  EXPECT_EQ(run(plan), (std::vector<std::string>{
                           "C:x.jar (an unsafe path in the record)", "/x.jar (an unsafe path in the record)",
                           "a\\b.jar (an unsafe path in the record)", "../x.jar (an unsafe path in the record)",
                           "../y (an unsafe path in the record)"}));
  EXPECT_FALSE(fs::exists(game / "mods" / "new.jar"));
  EXPECT_EQ(testing::read_file(game / "mods" / "old.jar"), "old");
}

// When the undo may delete, rename or leave a file the plan lists as created.
TEST_F(Undo, CreatedFilesTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // before the undo
    CreateEntry entry;
    std::vector<std::string> stuck;
    std::vector<std::pair<std::string, std::string>> after;  // "" = absent
  };
  // The jar was there before the transaction, so the undo must not delete it; at most it is
  // renamed back from its ".disabled" name.
  CreateEntry twin = created("mods/c.jar", sha1_of("c"));
  twin.pre_existing = true;
  // A ".disabled" file stood beside the target beforehand. Even with the very same bytes it
  // belongs to the user.
  CreateEntry guarded = created("mods/d.jar", sha1_of("d"));
  guarded.disabled_twin = true;
  // In the last case "mine" does not match the recorded SHA-1, so the file stays. That is no
  // failure, and nothing is reported as stuck.
  const Case cases[] = {
      {"pre-existing found under its twin is switched back on",
       {{"mods/c.jar.disabled", "c"}},
       twin,
       {},
       {{"mods/c.jar", "c"}, {"mods/c.jar.disabled", ""}}},
      {"pre-existing twin whose name is taken stays",
       {{"mods/c.jar.disabled", "c"}, {"mods/c.jar", "other"}},
       twin,
       {"mods/c.jar (its name is taken)"},
       {{"mods/c.jar", "other"}, {"mods/c.jar.disabled", "c"}}},
      {"a twin that is not ours is never touched",
       {{"mods/d.jar", "d"}, {"mods/d.jar.disabled", "d"}},
       guarded,
       {},
       {{"mods/d.jar", ""}, {"mods/d.jar.disabled", "d"}}},
      {"a file the user replaced stays",
       {{"mods/e.jar", "mine"}},
       created("mods/e.jar", sha1_of("e")),
       {},
       {{"mods/e.jar", "mine"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inst);
    for (const auto& [rel, bytes] : c.files) place(rel, bytes);
    TxnPlan plan;
    plan.create = {c.entry};
    EXPECT_EQ(run(plan), c.stuck);
    for (const auto& [rel, bytes] : c.after) {
      // An empty string in the table means that the file must not exist.
      if (bytes.empty()) {
        EXPECT_FALSE(fs::exists(join_rel(game, rel))) << rel;
      } else {
        EXPECT_EQ(testing::read_file(join_rel(game, rel)), bytes) << rel;
      }
    }
  }
}

// What becomes of a jar that was set aside, depending on whether its kept copy is still there and
// what now has its name.
TEST_F(Undo, SetAsideJarsTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // Whether the transaction folder still has the kept copy when the undo starts.
    bool kept;
    std::vector<std::string> stuck;
    std::string back;  // what mods/a.jar holds afterwards ("" = absent)
    // Whether the registry must hold exactly this jar's row afterwards.
    bool row;
  };
  // Either name of the jar being taken by other bytes blocks the return: "a.jar.disabled" holding
  // "x" is enough. The same bytes already in place count as done, whether or not the kept copy
  // still exists.
  const Case cases[] = {
      {"its name is free", {}, true, {}, "a", true},
      {"the disabled name is taken by other content", {{"mods/a.jar.disabled", "x"}}, true,
       {"mods/a.jar (name taken by a.jar.disabled)"}, "", false},
      {"the same content is already in place", {{"mods/a.jar", "a"}}, true, {}, "a", true},
      {"kept copy gone, file in place: only the row", {{"mods/a.jar", "a"}}, false, {}, "a", true},
      {"kept copy gone and nothing in place", {}, false,
       {"mods/a.jar (the kept copy is gone and the file is not in place)"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inst);
    fs::remove_all(folder);
    for (const auto& [rel, bytes] : c.files) place(rel, bytes);
    if (c.kept) keep("mods/a.jar", "a");
    TxnPlan plan;
    plan.stage = {{"mods/a.jar", sha1_of("a"), row_of("a.jar", sha1_of("a"))}};
    EXPECT_EQ(run(plan), c.stuck);
    if (c.back.empty()) {
      EXPECT_FALSE(fs::exists(game / "mods" / "a.jar"));
    } else {
      EXPECT_EQ(testing::read_file(game / "mods" / "a.jar"), c.back);
    }
    // The kept copy may survive only when its entry is stuck. Otherwise it was moved back, or
    // deleted because the same content was in place.
    EXPECT_EQ(fs::exists(join_rel(folder / "files", "mods/a.jar")), !c.stuck.empty() && c.kept);
    // A row comes back only together with its file, so the registry does not list a jar that is
    // missing.
    EXPECT_EQ(registry_shas(inst) == std::vector<std::string>{sha1_of("a")}, c.row);
  }
}

// The registry starts as T, u, s and the recorded order is s, t. The result is s, T, u: listed
// rows first in their recorded order, others after them.
TEST_F(Undo, RowsGoBackToTheirRecordedOrder) {
  const std::string s = sha1_of("s"), t = sha1_of("t"), u = sha1_of("u");
  // Stored in upper case, to show that matching ignores case while the row keeps its own spelling.
  std::string upper_t = t;
  for (auto& ch : upper_t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const auto& r : {row_of("t.jar", upper_t), row_of("u.jar", u), row_of("s.jar", s)}) {
    ASSERT_TRUE(upsert_installed(inst, r));
  }
  // The second "s" must not bring the row in twice.
  EXPECT_TRUE(run(TxnPlan{}, {s, t, s}).empty());
  EXPECT_EQ(registry_shas(inst), (std::vector<std::string>{s, upper_t, u}));
}

// An undo can itself be cut off, so running it over its own partial or full result must be
// harmless.
TEST_F(Undo, ASecondRunFinishesWhatAnInterruptedFirstLeft) {
  // A same-name update: the new jar replaced the old under one name. The first run removed the
  // new jar and moved the old one back, then stopped before its row was written.
  place("mods/a.jar", "old");
  ASSERT_TRUE(upsert_installed(inst, row_of("other.jar", sha1_of("z"))));
  TxnPlan plan;
  plan.stage = {{"mods/a.jar", sha1_of("old"), row_of("a.jar", sha1_of("old"))}};
  // Same path as the staged jar, but with the new bytes' SHA-1. The file there now holds "old",
  // does not match, and so is not deleted as a created file.
  plan.create = {created("mods/a.jar", sha1_of("new"))};
  // The first pass adds the missing row ahead of "other.jar", as recorded; the second must change
  // nothing.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(run(plan, {sha1_of("old"), sha1_of("z")}).empty());
    EXPECT_EQ(testing::read_file(game / "mods" / "a.jar"), "old");
    EXPECT_EQ(registry_shas(inst), (std::vector<std::string>{sha1_of("old"), sha1_of("z")}));
  }
}

// Runs recovery twice over one set of leftovers: first without leave to undo open transactions,
// then with it.
TEST_F(Instance, RecoveryTable) {
  const fs::path root = txn_root(inst);
  // Makes a closed transaction whose single kept file is named after its id, so that moved files
  // can be told apart.
  const auto closed = [&](const std::string& id, const std::string& keep_text) {
    write_file(root / id / "closed", "");
    write_file(root / id / "keep", keep_text);
    write_file(root / id / "files" / "maps" / id, id);
  };
  fs::create_directories(root / "999-00000000.tmp");    // one millisecond before the cutoff
  fs::create_directories(root / "1000-00000000.tmp");   // at the cutoff
  fs::create_directories(root / "3-00000000-kept");
  // With "R" and "R (2)" both taken, the kept files must end up in "R (3)".
  fs::create_directories(inst / "quarnel" / "replaced" / "R");
  fs::create_directories(inst / "quarnel" / "replaced" / "R (2)");
  closed("4-00000004", "quarnel/replaced/R");
  closed("5-00000005", "../R");
  // Two open transactions that placed a file each: undone newest first.
  for (const char* id : {"6-00000006", "7-00000007"}) {
    Record r{1, 6, {}, TxnPlan{}};
    r.plan.kind.value = TxnKind::ModUpdate{"m", std::nullopt, "2"};
    r.plan.create = {created(std::string("maps/") + id, sha1_of(id))};
    write_file(root / id / "record.json", record_to_json(r));
    write_file(game / "maps" / id, id);
  }
  // Only the open ones stay without a claim; everything else is settled either way.
  const auto untouched = recover_txn(inst, 1000, false);
  EXPECT_FALSE(fs::exists(root / "999-00000000.tmp"));
  EXPECT_TRUE(fs::exists(root / "1000-00000000.tmp"));
  EXPECT_TRUE(fs::exists(root / "3-00000000-kept"));
  // Only the two closed transactions are reported. The open ones are passed over in silence and
  // stay as they are.
  ASSERT_EQ(untouched.size(), 2u);
  EXPECT_EQ(untouched[0].folder, (inst / "quarnel" / "replaced" / "R (3)").string());
  EXPECT_EQ(untouched[1].outcome, RecoveredTxn::Outcome::KeptInPlace);
  EXPECT_EQ(untouched[1].details, "its kept files could not be moved out: an unsafe keep folder: ../R");
  // The kept files could not leave, so the folder is renamed to a name that is no id, and later
  // runs let it be.
  EXPECT_EQ(untouched[1].folder, (root / "5-00000005-kept").string());
  EXPECT_TRUE(fs::exists(game / "maps" / "6-00000006"));
  EXPECT_EQ(open_txns(inst)->size(), 2u);

  const auto undone = recover_txn(inst, 1000, true);
  // The closed transactions were settled by the first run and do not show up again.
  ASSERT_EQ(undone.size(), 2u);
  for (const auto& e : undone) {
    EXPECT_EQ(e.outcome, RecoveredTxn::Outcome::Restored);
    EXPECT_EQ(e.operation, RecoveredTxn::Operation::Update);
  }
  EXPECT_FALSE(fs::exists(game / "maps" / "6-00000006"));
  EXPECT_FALSE(fs::exists(game / "maps" / "7-00000007"));
  EXPECT_TRUE(open_txns(inst)->empty());
  EXPECT_FALSE(fs::exists(root / "6-00000006"));
}

TEST_F(Instance, RecoveryUndoesNewestFirst) {
  // Both placed the same file name; only undoing the newer first brings the older's file back.
  const fs::path root = txn_root(inst);
  write_file(game / "maps" / "a", "second");
  Record older{1, 1, {}, TxnPlan{}};
  older.plan.kind.value = TxnKind::DataCopy{"src"};
  older.plan.create = {created("maps/a", sha1_of("first"))};
  // Copies the kind as well, so both transactions are data copies from "src".
  Record newer = older;
  // The newer one set aside the older one's "first" and placed "second" under the same name.
  newer.plan.stage = {{"maps/a", sha1_of("first"), std::nullopt}};
  newer.plan.create = {created("maps/a", sha1_of("second"))};
  write_file(root / "10-0000000a" / "record.json", record_to_json(older));
  write_file(root / "20-0000000b" / "record.json", record_to_json(newer));
  write_file(root / "20-0000000b" / "files" / "maps" / "a", "first");
  const auto report = recover_txn(inst, 0, true);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].operation, RecoveredTxn::Operation::DataCopy);
  EXPECT_EQ(recovery_entry_line("N", "i", report[0]), "[update-recovery] «N» (i): undid a copy of data from «src» that was cut off");
  EXPECT_EQ(report[1].outcome, RecoveredTxn::Outcome::Restored);
  // Undoing the newer deletes "second" and brings "first" back; the older then finds its own bytes
  // and deletes them. The other way round, the older would find "second", leave it, and "first"
  // would remain in the end.
  EXPECT_FALSE(fs::exists(game / "maps" / "a"));
}

}  // namespace
}  // namespace quarnel::mods::txn
