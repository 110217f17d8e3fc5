/*
 * Runs the section operations on real files in a temporary folder and checks the wire JSON, the
 * sidecar on disk and the names handed to the recycle step. A test builds a Place, writes shared
 * or game files below it, calls read_sync_state, set_kind_membership, stop_kinds or repair_kind,
 * then reads the record back. Steps inside one Place build on each other: files and facts left by
 * one step shape the next answer, so reordering them changes what is expected.
 */
#include "settings_sync/engine/section.hpp"

#include <gtest/gtest.h>

#include "settings_sync/engine/commands.hpp"
#include "settings_sync/engine/options.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/engine/sync_test_support.hpp"
#include "settings_sync/marker.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

// The members initialise in declaration order, and root, inst and recycle lean on that: tmp has to
// exist before the paths made from it. The recycle lambda holds this, so a copied Place would
// still record into the one it was copied from.
struct Place {
  testing::TempDir tmp;
  fs::path root = tmp.path() / "root";
  fs::path inst = root / "instances" / "a";
  GameVersionFacts facts{"1.21", FactsState::Release, 3953, ReleaseFlag::Yes, LoaderKind::Vanilla};
  std::vector<fs::path> recycled;
  // Stands in for a recycle bin: it notes the bare file name, deletes the file and answers an
  // empty error_code, which means success.
  CopyStep recycle = [this](const fs::path& p) {
    recycled.push_back(p.filename());
    fs::remove(p);
    return std::error_code();
  };
  fs::path game(Kind kind) const { return inst / ".minecraft" / game_file_name(kind); }
  fs::path shared(Kind kind) const { return root / "shared" / "settings" / shared_copy_name(kind); }
  // Built anew on each call, so a test that assigns other facts between two steps gets them in the
  // next call.
  SyncFolders at() const { return {root, inst, facts}; }
  std::string state_json() { return ipc::to_wire(read_sync_state(root, inst, facts)).dump(); }
};

std::string hotbars(std::int32_t data_version) { return test::hotbar_bytes(data_version); }

// Answers Gone for every process id, so no result depends on what else runs on the machine.
ProbeAnswer never_alive(std::uint32_t) { return ProbeAnswer::Gone; }

TEST(SectionState, RowsFromTheRecordAndTheFiles) {
  Place p;
  // With nothing on disk the record still counts as readable and all kinds are off. Options
  // differs from the rest: it waits for the first launch, as there is no options.txt yet. The row
  // order servers, history, hotbars, options gives the indices 0 to 3 used below.
  EXPECT_EQ(p.state_json(),
            R"({"sidecar":{"status":"readable"},"kinds":[)"
            R"({"kind":"servers","enabled":false,"join":"done","availability":{"status":"available"},"join_asks":false},)"
            R"({"kind":"history","enabled":false,"join":"done","availability":{"status":"available"},"join_asks":false},)"
            R"({"kind":"hotbars","enabled":false,"join":"done","availability":{"status":"available"},"join_asks":false},)"
            R"({"kind":"options","enabled":false,"join":"done","availability":{"status":"waiting","why":"first_launch"},"join_asks":false}],)"
            R"("last_error":null})");
  // One damaged file does not hide the others: the broken record and the junk shared hotbars are
  // each reported in their own place, while options turns available. Its join now asks, with both
  // a shared copy and a game file present.
  write_file(sync_settings_path(p.inst), "{");
  write_file(p.shared(Kind::Hotbars), "junk");
  write_file(p.shared(Kind::Options), write_shared_options({}));
  write_file(p.game(Kind::Options), "version:3953\n");
  const auto state = read_sync_state(p.root, p.inst, p.facts);
  const auto json = ipc::to_wire(state);
  EXPECT_EQ(json["sidecar"].dump(), R"({"status":"unreadable","reason":"damaged"})");
  EXPECT_EQ(json["kinds"][2]["availability"].dump(), R"({"status":"unreadable","file":"shared","reason":"damaged"})");
  EXPECT_EQ(json["kinds"][3]["availability"].dump(), R"({"status":"available"})");
  EXPECT_TRUE(json["kinds"][3]["join_asks"].get<bool>());

  // The shared copy carries data version 4000, the instance 3953, so the row says
  // older_than_shared. That is a status and not a read error, and the join still asks.
  write_file(p.shared(Kind::Hotbars), hotbars(4000));
  write_file(p.game(Kind::Hotbars), hotbars(3953));
  const auto newer = ipc::to_wire(read_sync_state(p.root, p.inst, p.facts));
  EXPECT_EQ(newer["kinds"][2]["availability"].dump(), R"({"status":"older_than_shared"})");
  EXPECT_TRUE(newer["kinds"][2]["join_asks"].get<bool>());

  // The hotbar files stay where they are, yet the version facts now decide: without a data version
  // hotbars is unsupported, whatever the files hold.
  p.facts = {"1.12.2", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla};
  const auto old = ipc::to_wire(read_sync_state(p.root, p.inst, p.facts));
  EXPECT_EQ(old["kinds"][1]["availability"].dump(), R"({"status":"unsupported","why":"history_too_old"})");
  EXPECT_EQ(old["kinds"][2]["availability"].dump(), R"({"status":"unsupported","why":"hotbars_not_recorded"})");
  EXPECT_EQ(old["kinds"][3]["availability"].dump(), R"({"status":"unsupported","why":"options_too_old"})");
}

TEST(SetKind, OnJoinsOrWaitsAndOffForgets) {
  Place p;
  p.facts = {"1.12.2", FactsState::NoDataVersion, 0, ReleaseFlag::Yes, LoaderKind::Vanilla};
  auto too_old = set_kind_membership(p.at(), Kind::Options, true, std::nullopt, false, never_alive);
  // Two layers are checked: the outer result tells success from an error, the inner optional tells
  // whether there is an outcome to show.
  ASSERT_TRUE(too_old && *too_old);
  EXPECT_EQ(ipc::to_wire(to_wire(**too_old)).dump(), R"({"kind":"unsupported","why":"options_too_old"})");
  // An unsupported version does not undo the choice. The kind stays enabled with the join still
  // open as UseShared.
  EXPECT_EQ((**read_sync_settings(p.inst)).state(Kind::Options), (KindState{true, Join::UseShared}));

  Place q;
  write_file(q.game(Kind::Hotbars), hotbars(3953));
  write_file(q.shared(Kind::Hotbars), hotbars(4000));
  auto older = set_kind_membership(q.at(), Kind::Hotbars, true, Join::MakeShared, false, never_alive);
  ASSERT_TRUE(older && *older);
  EXPECT_EQ((*older)->tag, KindOutcome::Tag::Joined);  // make_shared goes on past a newer shared copy
  // The join ran to its end, so the record holds Done and not the MakeShared that was asked for.
  EXPECT_EQ((**read_sync_settings(q.inst)).state(Kind::Hotbars), (KindState{true, Join::Done}));

  Place r;
  // Turning a kind off where no record exists succeeds without an outcome, but still writes a
  // record. It names history alone; kinds that were never set get no entry.
  auto off = set_kind_membership(r.at(), Kind::History, false, std::nullopt, false, never_alive);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_EQ(read_file(sync_settings_path(r.inst)),
            "{\n  \"version\": 1,\n  \"kinds\": {\n    \"history\": {\n      \"enabled\": false,\n"
            "      \"join\": \"done\"\n    }\n  },\n  \"last_error\": null\n}");

  // Switching a kind on over an unreadable record is refused, and the file keeps its single brace
  // byte for byte. stop_kinds is the operation that replaces such a record.
  write_file(sync_settings_path(r.inst), "{");
  auto damaged = set_kind_membership(r.at(), Kind::History, true, std::nullopt, true, never_alive);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().get<v::SettingsSyncFile>()->file, SyncFile::Settings);
  EXPECT_EQ(read_file(sync_settings_path(r.inst)), "{");
}

TEST(StopKinds, UnreadableRecordStartsOver) {
  Place p;
  write_file(sync_settings_path(p.inst), "{");
  // Put there so that the last check of this Place proves a removal and not just a file that never
  // existed.
  ASSERT_TRUE(write_sync_record(p.inst, Kind::Servers, RecordWhich::Baseline, {"1.21", std::nullopt, nbt::Tag{nbt::List{}}}));
  // Only Servers is named, but a damaged record cannot say what the other kinds were. The old file
  // goes through the recycle step and the new one lists all four kinds as off.
  ASSERT_TRUE(stop_kinds(p.inst, Kind::Servers, p.recycle));
  EXPECT_EQ(p.recycled, std::vector<fs::path>{"settings-sync.json"});
  const auto fresh = **read_sync_settings(p.inst);
  for (Kind kind : kAllKinds) EXPECT_EQ(fresh.state(kind), (KindState{false, Join::Done}));
  EXPECT_EQ(fresh.kinds.size(), 4u);
  EXPECT_FALSE(fs::exists(sync_record_path(p.inst, Kind::Servers, RecordWhich::Baseline)));

  Place q;
  // No kind named and no record on disk: the call succeeds and must not create a file.
  EXPECT_TRUE(stop_kinds(q.inst, std::nullopt, q.recycle));
  EXPECT_FALSE(fs::exists(sync_settings_path(q.inst)));
  Sidecar record;
  record.set(Kind::Options, {true, Join::Done});
  // The stored failure belongs to Hotbars while Options is the kind being stopped, so it has to
  // survive the call unchanged.
  record.last_error = SyncFailure{Kind::Hotbars, SyncFile::Game, FileReason::Damaged};
  ASSERT_TRUE(write_sync_settings(q.inst, record));
  ASSERT_TRUE(stop_kinds(q.inst, Kind::Options, q.recycle));
  EXPECT_EQ((**read_sync_settings(q.inst)).last_error, record.last_error);
}

TEST(RepairKind, ReplaceOwnOptionsWaitsForTheGame) {
  Place p;
  Sidecar record;
  record.set(Kind::Options, {true, Join::Done});
  ASSERT_TRUE(write_sync_settings(p.inst, record));
  // The bytes 0xFF and 0xFE never occur in UTF-8 text, which makes this a damaged options file.
  write_file(p.game(Kind::Options), "\xFF\xFE");
  // The damaged file is copied aside as "options (damaged).txt", the copy goes to the recycle step
  // and options.txt is removed. With no game file left the outcome is waiting, and the join moves
  // from Done back to UseShared.
  auto outcome = repair_kind(p.at(), Kind::Options, Repair::ReplaceOwn, false, never_alive, p.recycle);
  ASSERT_TRUE(outcome && *outcome) << (outcome ? "" : outcome.error().message());
  EXPECT_EQ(ipc::to_wire(to_wire(**outcome)).dump(), R"({"kind":"waiting","why":"first_launch"})");
  EXPECT_EQ(p.recycled, std::vector<fs::path>{"options (damaged).txt"});
  EXPECT_FALSE(fs::exists(p.game(Kind::Options)));
  EXPECT_EQ((**read_sync_settings(p.inst)).state(Kind::Options), (KindState{true, Join::UseShared}));

  // A kind that is off: nothing to repair, but a lost game still refuses first.
  write_file(running_marker_path(p.inst), "?");
  // The marker text "?" does not parse, so it yields no process id and never_alive cannot settle
  // the matter. With false the call asks whether the game is closed; the same call with true goes
  // through and finds nothing to repair.
  auto ask = repair_kind(p.at(), Kind::Servers, Repair::ResetRecords, false, never_alive, p.recycle);
  ASSERT_FALSE(ask);
  EXPECT_TRUE(ask.error().get<v::SettingsSyncAskGameClosed>());
  auto nothing = repair_kind(p.at(), Kind::Servers, Repair::ResetRecords, true, never_alive, p.recycle);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace quarnel::settings_sync
