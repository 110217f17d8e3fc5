/*
 * Exercises purge, uninstall, restore and start-up recovery against real files in a temporary
 * folder. A typical test fills an instance, uninstalls at a fixed time, then meddles with the disk
 * or makes one file operation fail, and finally compares the mods folder, the registry and the
 * trash entry, which have to agree. Time is passed in as an argument, so ages are plain arithmetic
 * and nothing waits. A fault hook set by hand stays in force until it is cleared, while a
 * `FileFault` ends with its scope.
 */
#include "mods/trash/trash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "ipc/record.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "mods/store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::trash {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

// A fixed instant keeps stamps and cutoffs reproducible: ten minutes earlier is simply this number
// minus 600'000.
const auto kNow =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));

// An instance whose mods folder and registry agree.
struct Instance {
  // Declared first because `dir` is initialised from it and `mods` from `dir`; members are
  // initialised in declaration order, so reordering them would read an unbuilt path.
  testing::TempDir tmp;
  // The extra "instances" level lets `dir.parent_path()` serve as the folder given to
  // `purge_all_trash`.
  fs::path dir = tmp.path() / "instances" / "inst";
  fs::path mods = dir / ".minecraft" / "mods";

  // Writes the jar first, then hashes it and registers the matching row. The content decides the
  // SHA-1, so different mods need different content, and repeating "aaa" under a new name stands
  // for the same jar installed again. The returned row is what later comparisons expect to get
  // back.
  InstalledMod add(const std::string& filename, const std::string& content, bool enabled = true,
                   std::optional<std::string> project = std::nullopt) {
    // Only the file on disk takes the suffix. For "b.jar" with `enabled` false the file is
    // b.jar.disabled, while the row keeps filename "b.jar" and records the state in its flag.
    const fs::path jar = mods / (enabled ? filename : filename + ".disabled");
    write_file(jar, content);
    InstalledMod row;
    row.filename = filename;
    row.sha1 = **sha1_file(jar);
    row.name = "Name of " + filename;
    row.version_number = "1.0";
    row.enabled = enabled;
    // Lets two jars with different digests count as builds of one project, which the restore
    // collision case depends on.
    if (project) {
      row.source = ModSource::Modrinth;
      row.project_id = project;
    }
    EXPECT_TRUE(upsert_installed(dir, row));
    return row;
  }

  // With the error_code overload a trash folder that does not exist gives an empty list instead of
  // an exception, so "no entry" and "no trash folder" look alike here. The sort is needed because
  // directory order is unspecified.
  std::vector<std::string> trash_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash_dir(dir), ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string upper(std::string text) {
  // The cast to unsigned char matters because `std::toupper` is undefined for negative values
  // other than EOF, which a signed char can hold.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> shas(const std::vector<InstalledMod>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.sha1);
  return out;
}

// The number before the hyphen is the entry's age stamp and the comparison is strict: 5 < 6 goes,
// 5 < 5 stays, and nothing is below 0. The last four names are far older than their cutoff of 99,
// so only their shape saves them: a suffix, upper-case hex, too few hex digits, no stamp at all.
TEST(TrashPurge, RemovesOnlyStampNamedEntriesStrictlyOlderThanTheCutoff) {
  struct Case {
    std::string name;
    bool folder;
    std::uint64_t cutoff;
    bool removed;
  };
  const Case cases[] = {
      {"5-0a1b2c3d", true, 5, false},        // at the cutoff: stays
      {"5-0a1b2c3d", true, 6, true},         // one millisecond older: goes
      {"5-0a1b2c3d", true, 0, false},        // a cutoff of 0 removes nothing
      {"5-0a1b2c3d", false, 6, true},        // a plain file is removed like a folder
      {"5-0a1b2c3d-kept", true, 99, false},  // set aside for the user
      {"5-0A1B2C3D", true, 99, false},      {"5-0a1b2c", true, 99, false},
      {"notes", true, 99, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " cutoff " + std::to_string(c.cutoff));
    Instance inst;
    const fs::path entry = trash_dir(inst.dir) / c.name;
    // Writing a.jar below the entry makes the entry a folder; writing to the entry path itself
    // makes it a plain file of the same name.
    write_file(c.folder ? entry / "a.jar" : entry, "x");
    // An empty answer is expected for the entries left alone too: a name that does not match is
    // passed over, not reported as a problem.
    EXPECT_TRUE(trash_purge(inst.dir, c.cutoff).empty());
    EXPECT_EQ(fs::exists(entry), !c.removed);
  }
}

// An uninstall whose entry still carries its pending marker (an exit came before it was settled)
// is never purged, and the recovery puts every jar and row back, whatever flavour, and leaves a
// jar it cannot put back in an entry set aside for the player.
TEST(PendingUninstall, IsPutBackAndNeverPurged) {
  Instance inst;
  const InstalledMod a = inst.add("a.jar", "a");
  const InstalledMod b = inst.add("b.jar", "b", false);
  const InstalledMod c = inst.add("c.jar", "c");
  // Taken before the uninstall so that whole rows, and their order, can be compared after the
  // recovery, not just file names.
  const auto rows_before = read_installed_registry(inst.dir)->mods;
  auto done = uninstall_to_trash(inst.dir, {a.sha1, b.sha1, c.sha1}, kNow);
  ASSERT_TRUE(done) << done.error().message();
  const fs::path entry = trash_dir(inst.dir) / done->receipt.token;
  // As an exit after the registry write would leave it.
  write_file(entry / "pending", "");
  // The cutoff is one millisecond past the entry's stamp, so by age alone it would go; the marker
  // is the only thing holding it.
  EXPECT_TRUE(trash_purge(inst.dir, unix_millis(kNow) + 1).empty());
  ASSERT_TRUE(fs::exists(entry));
  // A file of the player's own now holds c's name: c stays in the trash, set aside.
  write_file(inst.mods / "c.jar", "mine");

  const auto lines = recover_pending_uninstalls(inst.dir);
  // One line for the one pending entry, although two of its three jars went back.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("not wholly put back"), std::string::npos) << lines[0];
  EXPECT_EQ(read_file(inst.mods / "a.jar"), "a");
  EXPECT_EQ(read_file(inst.mods / "b.jar.disabled"), "b");
  EXPECT_EQ(read_file(inst.mods / "c.jar"), "mine");
  const auto rows = read_installed_registry(inst.dir)->mods;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], rows_before[0]);
  EXPECT_EQ(rows[1], rows_before[1]);
  // The new name is no longer a stamp id, so the purge passes it over and `restore_from_trash`
  // refuses it as a token; from here on the folder is the player's to deal with.
  EXPECT_EQ(inst.trash_names(), std::vector<std::string>{done->receipt.token + "-kept"});
  EXPECT_EQ(read_file(trash_dir(inst.dir) / (done->receipt.token + "-kept") / "c.jar"), "c");
  // The marker has to be gone from the kept folder, or the next recovery would take it for an
  // unsettled uninstall again.
  EXPECT_FALSE(fs::exists(trash_dir(inst.dir) / (done->receipt.token + "-kept") / "pending"));

  // A pending entry whose record was never written holds no jar yet, and simply goes.
  const fs::path early = trash_dir(inst.dir) / "5-0a1b2c3d";
  write_file(early / "pending", "");
  // The count of one also shows that the "-kept" folder from above is not picked up a second time.
  EXPECT_EQ(recover_pending_uninstalls(inst.dir).size(), 1u);
  EXPECT_FALSE(fs::exists(early));
}

TEST(TrashPurge, RemovesALinkToAnOutsideFolderAsALink) {
  Instance inst;
  const fs::path outside = inst.tmp.path() / "outside";
  write_file(outside / "precious.txt", "keep me");
  fs::create_directories(trash_dir(inst.dir));
  const fs::path link = trash_dir(inst.dir) / "5-0a1b2c3d";
  // The link has a stamp older than the cutoff used below, so the purge does have to act on it.
  fs::create_directory_symlink(outside, link);

  EXPECT_TRUE(trash_purge(inst.dir, 6).empty());
  std::error_code ec;
  // `symlink_status` looks at the link itself. A plain `exists(link)` would follow it and answer
  // for the outside folder, which is still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link, ec)));
  EXPECT_EQ(read_file(outside / "precious.txt"), "keep me");
}

// Two expired entries, one of which refuses removal: the purge has to report that one and still go
// on to the other.
TEST(TrashPurge, AnEntryThatWillNotGoIsReportedAndTriedAgainLater) {
  Instance inst;
  const fs::path held = trash_dir(inst.dir) / "5-0a1b2c3d";
  const fs::path free = trash_dir(inst.dir) / "6-0a1b2c3d";
  write_file(held / "a.jar", "x");
  write_file(free / "b.jar", "y");
  {
    // The inner scope limits the fault to the first purge, so the second one below meets an
    // ordinary folder and can remove it.
    test::FileFault fault("remove", held);
    const auto lines = trash_purge(inst.dir, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "mods trash: could not purge " + held.string() + ": " +
                            std::make_error_code(std::errc::permission_denied).message());
  }
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(free));
  EXPECT_TRUE(trash_purge(inst.dir, 100).empty());
  EXPECT_FALSE(fs::exists(held));
}

TEST(TrashPurge, AtStartEveryInstanceIsPurgedAndLinkedInstancesAreNot) {
  testing::TempDir tmp;
  const fs::path instances = tmp.path() / "instances";
  EXPECT_TRUE(purge_all_trash(instances, kNow).empty());  // no instances folder: no line

  // At start-up the cutoff is `now` itself, without the ten minutes an uninstall grants. An entry
  // one second older goes, and one stamped exactly `now` stays because the comparison is strict.
  const std::uint64_t now_ms = unix_millis(kNow);
  const std::string before = std::to_string(now_ms - 1000) + "-0a1b2c3d";
  const std::string after = std::to_string(now_ms) + "-0a1b2c3d";
  write_file(instances / "a" / "quarnel" / "trash" / before / "x.jar", "x");
  write_file(instances / "a" / "quarnel" / "trash" / after / "x.jar", "x");
  fs::create_directories(instances / "b");  // no trash folder: no line
  write_file(tmp.path() / "elsewhere" / "quarnel" / "trash" / before / "y.jar", "y");
  // The linked folder holds an entry with the same expired stamp, so it would disappear if the
  // walk followed links to instances.
  fs::create_directory_symlink(tmp.path() / "elsewhere", instances / "linked");

  EXPECT_TRUE(purge_all_trash(instances, kNow).empty());
  EXPECT_FALSE(fs::exists(instances / "a" / "quarnel" / "trash" / before));
  EXPECT_TRUE(fs::exists(instances / "a" / "quarnel" / "trash" / after));
  EXPECT_TRUE(fs::exists(tmp.path() / "elsewhere" / "quarnel" / "trash" / before / "y.jar"));
}

TEST(TrashUninstall, PurgesEntriesOlderThanTenMinutesBeforeItMovesAnything) {
  Instance inst;
  const std::uint64_t now_ms = unix_millis(kNow);
  // The two stamps sit on either side of the limit: 600'000 ms is exactly ten minutes and stays,
  // 600'001 ms is past it and goes.
  const std::string edge = std::to_string(now_ms - 600'000) + "-0a1b2c3d";
  const std::string older = std::to_string(now_ms - 600'001) + "-0a1b2c3d";
  write_file(trash_dir(inst.dir) / edge / "record.json", "{}");
  write_file(trash_dir(inst.dir) / older / "record.json", "{}");

  // The digest matches no installed mod, so no jar moves and no new entry appears; what changes in
  // the trash is the purge's work alone.
  auto done = uninstall_to_trash(inst.dir, {"ffff"}, kNow);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(done->receipt.items.empty());
  // Even a receipt with nothing to undo carries a well-formed token.
  EXPECT_TRUE(parse_stamp_id(done->receipt.token));
  EXPECT_EQ(inst.trash_names(), std::vector<std::string>{edge});
}

TEST(TrashUninstall, EdgeCases) {
  struct Case {
    std::string label;
    std::vector<std::string> ask;  // "A", "a" (A's SHA-1 lower-cased), "B", "?"
    std::vector<std::string> removed;
    std::vector<std::string> in_entry;
  };
  const Case cases[] = {
      {"unknown digest only", {"?"}, {}, {}},
      {"one digest twice, once in upper case", {"A", "a"}, {"A"}, {"a.jar"}},
      {"a disabled mod moves under its disabled name", {"B"}, {"B"}, {"b.jar.disabled"}},
      {"order asked, unknown skipped", {"B", "?", "A"}, {"B", "A"}, {"a.jar", "b.jar.disabled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Instance inst;
    const auto a = inst.add("a.jar", "aaa");
    const auto b = inst.add("b.jar", "bbb", false);
    // "A" and "a" are one digest in two spellings. Asking for both shows that digests are matched
    // without regard to case and that the second request for the same mod is dropped, not reported
    // or moved twice.
    const std::map<std::string, std::string> sha{
        {"A", upper(a.sha1)}, {"a", a.sha1}, {"B", b.sha1}, {"?", std::string(40, '0')}};
    std::vector<std::string> ask;
    for (const auto& k : c.ask) ask.push_back(sha.at(k));

    auto done = uninstall_to_trash(inst.dir, ask, kNow);
    ASSERT_TRUE(done) << done.error().message();
    std::vector<std::string> want;
    // The expected digest is the row's own spelling, so a request in upper case still comes back
    // in the receipt as the registry has it.
    for (const auto& k : c.removed) want.push_back(k == "A" ? a.sha1 : b.sha1);
    EXPECT_EQ(shas(done->rows), want);
    ASSERT_EQ(done->receipt.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Receipt and rows are compared index by index, because callers may rely on both being in
      // the order asked.
      EXPECT_EQ(done->receipt.items[i].sha1, want[i]);
      EXPECT_EQ(done->receipt.items[i].name, done->rows[i].name);
    }
    const fs::path entry = trash_dir(inst.dir) / done->receipt.token;
    if (c.in_entry.empty()) {
      // When nothing matches, not even the trash folder is created, so there is no record to look
      // at and the case ends here.
      EXPECT_FALSE(fs::exists(trash_dir(inst.dir)));
      continue;
    }
    for (const auto& name : c.in_entry) {
      EXPECT_TRUE(fs::exists(entry / name)) << name;
      EXPECT_FALSE(fs::exists(inst.mods / name)) << name;
    }
    auto record = ipc::read_record<Record>(read_file(entry / "record.json"), "record");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->items.size(), want.size());
    // The record has to store the name the jar really had on disk, suffix included, since the
    // restore looks it up in the entry by that name.
    for (const auto& item : record->items)
      EXPECT_EQ(item.file_name_on_disk,
                item.row.enabled ? item.row.filename : item.row.filename + ".disabled");
    auto left = list_installed(inst.dir);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 2 - want.size());
  }
}

TEST(TrashUninstall, AJarThatWillNotMoveSendsTheOthersBackInReverseOrder) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto b = inst.add("b.jar", "bbb");
  const auto c = inst.add("c.jar", "ccc");
  // c.jar is asked for last, so a.jar and b.jar have already moved when this rename fails and
  // there is something to roll back.
  test::FileFault fault("rename", inst.mods / "c.jar");

  auto done = uninstall_to_trash(inst.dir, {a.sha1, b.sha1, c.sha1}, kNow);
  ASSERT_FALSE(done);
  const auto* err = done.error().get<v::ModsInstancePath>();
  ASSERT_NE(err, nullptr) << done.error().message();
  // The error names the jar that would not move, not one of those sent back.
  EXPECT_EQ(err->path, (inst.mods / "c.jar").string());
  for (const auto* name : {"a.jar", "b.jar", "c.jar"})
    EXPECT_TRUE(fs::exists(inst.mods / name)) << name;
  EXPECT_TRUE(inst.trash_names().empty());
  // All three rows are still registered: a failed uninstall must not leave the registry short of
  // jars that are in the mods folder.
  EXPECT_EQ(list_installed(inst.dir)->size(), 3u);
}

TEST(TrashUninstall, AJarWhoseNameWasTakenDuringTheRollbackStaysInAKeptEntry) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto b = inst.add("b.jar", "bbb");
  // While b.jar refuses to move, a file named like a's other flavour appears.
  set_file_fault_hook([&](std::string_view op, const fs::path& p) {
    // The hook sees other operations as well; an empty error_code lets them through, so only
    // b.jar's move is disturbed.
    if (op != "rename" || p != inst.mods / "b.jar") return std::error_code();
    // Creating the file inside the hook times it exactly: a.jar has already left the folder, so
    // its name was free at the start of the uninstall and is taken only when the rollback wants it
    // back.
    write_file(inst.mods / "a.jar.disabled", "someone else");
    return std::make_error_code(std::errc::device_or_resource_busy);
  });
  auto done = uninstall_to_trash(inst.dir, {a.sha1, b.sha1}, kNow);
  // Cleared before the first ASSERT, which returns from the test on failure. The lambda holds
  // `inst` by reference, so a hook left in place would outlive what it refers to.
  set_file_fault_hook({});
  ASSERT_FALSE(done);
  const auto* err = done.error().get<v::ModsInstancePath>();
  ASSERT_NE(err, nullptr) << done.error().message();
  const auto names = inst.trash_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with("-kept"));
  // Here the error points at the kept folder instead of b.jar, since that is where the player has
  // to look for the stranded jar.
  EXPECT_EQ(err->path, (trash_dir(inst.dir) / names[0]).string());
  EXPECT_TRUE(
      err->details.ends_with("they are kept in this folder: a.jar (name taken by a.jar.disabled)"))
      << err->details;
  EXPECT_EQ(read_file(trash_dir(inst.dir) / names[0] / "a.jar"), "aaa");
  EXPECT_EQ(read_file(inst.mods / "a.jar.disabled"), "someone else");
  EXPECT_TRUE(fs::exists(inst.mods / "b.jar"));
}

TEST(TrashUninstall, ARecordThatCannotBeWrittenLeavesEverythingAsItWas) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto before = read_file(registry_file_path(inst.dir));
  // Matches both the operation and the file name, so that writing any other file still works and
  // the record alone fails.
  set_file_fault_hook([](std::string_view op, const fs::path& p) {
    return op == "write" && p.filename() == "record.json"
               ? std::make_error_code(std::errc::no_space_on_device)
               : std::error_code();
  });
  auto done = uninstall_to_trash(inst.dir, {a.sha1}, kNow);
  set_file_fault_hook({});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().get<v::ModsInstancePath>(), nullptr);
  EXPECT_TRUE(fs::exists(inst.mods / "a.jar"));
  EXPECT_TRUE(inst.trash_names().empty());
  // The raw text is compared rather than the parsed rows, so a rewrite that changed only the
  // formatting would show up too.
  EXPECT_EQ(read_file(registry_file_path(inst.dir)), before);
}

TEST(TrashUninstall, AnUnsafeRegistryFileNameIsRefusedBeforeItBecomesAPath) {
  Instance inst;
  inst.add("a.jar", "aaa");
  // A hand-edited registry whose row names a file two folders above the mods folder.
  write_file(inst.dir / "victim.jar", "not yours");
  const fs::path file = registry_file_path(inst.dir);
  // Goes through load and save directly to plant a row that a normal install through `add` would
  // not produce.
  auto record = load_installed_registry(file);
  ASSERT_TRUE(record);
  InstalledMod bad = record->mods[0];
  // From .minecraft/mods, two steps up is the instance folder, so this name resolves to the
  // victim.jar written above.
  bad.filename = "../../victim.jar";
  // The true digest of the victim makes the request match the planted row; with a wrong one the
  // test would pass without the file name being looked at.
  bad.sha1 = **sha1_file(inst.dir / "victim.jar");
  record->mods.push_back(bad);
  ASSERT_TRUE(save_installed_registry(file, *record));

  auto done = uninstall_to_trash(inst.dir, {bad.sha1}, kNow);
  // Either answer is accepted, an error or a success with no items. What counts is below: the
  // outside file is unchanged and no entry remains.
  if (done) {
    EXPECT_TRUE(done->receipt.items.empty());
  }
  EXPECT_EQ(read_file(inst.dir / "victim.jar"), "not yours");
  for (const auto& name : inst.trash_names()) ADD_FAILURE() << "left in the trash: " << name;
}

TEST(TrashRestore, PutsEveryJarAndRowBackAndRemovesTheEntry) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto b = inst.add("b.jar", "bbb", false);
  auto gone = uninstall_to_trash(inst.dir, {a.sha1, b.sha1}, kNow);
  ASSERT_TRUE(gone);

  auto back = restore_from_trash(inst.dir, gone->receipt.token);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_FALSE(back->error);
  EXPECT_EQ(back->report.restored, (std::vector<std::string>{a.name, b.name}));
  EXPECT_TRUE(back->report.skipped.empty());
  EXPECT_FALSE(back->report.expired);
  // Whole rows are compared, so the enabled flag, version and digest have to survive the trip
  // through record.json, not only the file names.
  EXPECT_EQ(back->rows, (std::vector<InstalledMod>{a, b}));
  EXPECT_EQ(read_file(inst.mods / "b.jar.disabled"), "bbb");  // still switched off
  EXPECT_TRUE(inst.trash_names().empty());

  // Undoing twice is not an error: the entry went with the first undo, so the second succeeds with
  // `expired` set and both lists empty.
  auto again = restore_from_trash(inst.dir, gone->receipt.token);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->report, (RestoreReport{{}, {}, true}));
}

// Four jars put the failure in the middle: a and b come before it and stay restored, c fails, and
// d shows that the walk ends there.
TEST(TrashRestore, AnItemThatFailsStopsTheWalkAndKeepsWhatCameBack) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto b = inst.add("b.jar", "bbb");
  const auto c = inst.add("c.jar", "ccc");
  const auto d = inst.add("d.jar", "ddd");
  auto gone = uninstall_to_trash(inst.dir, {a.sha1, b.sha1, c.sha1, d.sha1}, kNow);
  ASSERT_TRUE(gone);
  const fs::path entry = trash_dir(inst.dir) / gone->receipt.token;

  // The path is in the entry, not the mods folder, because a restore moves jars from the entry
  // outwards.
  test::FileFault fault("rename", entry / "c.jar");
  auto back = restore_from_trash(inst.dir, gone->receipt.token);
  // The call as a whole still succeeds. The failure is in `error`, so that the rows already
  // restored can be reported along with it.
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_TRUE(back->error);
  const auto* err = back->error->get<v::ModsInstancePath>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->path, (entry / "c.jar").string());
  EXPECT_EQ(back->rows, (std::vector<InstalledMod>{a, b}));
  EXPECT_TRUE(fs::exists(inst.mods / "b.jar"));
  EXPECT_TRUE(fs::exists(entry / "c.jar"));
  EXPECT_TRUE(fs::exists(entry / "d.jar"));  // not looked at
  // Two rows, a and b: the registry matches the jars that came back even though the walk was cut
  // short.
  EXPECT_EQ(list_installed(inst.dir)->size(), 2u);
}

TEST(TrashRestore, TokensThatAreNotStampIdsAreRefusedBeforeAnyFileIsRead) {
  Instance inst;
  // Tokens become folder names, so anything beyond a bare stamp id is refused, including one that
  // merely begins or ends with a valid id. The "-kept" form is refused as well, which puts
  // set-aside folders out of an undo's reach.
  for (const std::string token : {"abc", "../5-0a1b2c3d", "5-0a1b2c3d/..", "5-0a1b2c3d-kept", ""}) {
    SCOPED_TRACE(token);
    auto r = restore_from_trash(inst.dir, token);
    ASSERT_FALSE(r);
    const auto* err = r.error().get<v::ModsInstancePath>();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->details, "not an uninstall token");
  }
  // A well-formed token with no entry behind it is a different answer: a success marked expired,
  // the same as after a purge.
  auto never = restore_from_trash(inst.dir, "5-0a1b2c3d");
  ASSERT_TRUE(never);
  EXPECT_TRUE(never->report.expired);
}

TEST(TrashRestore, SkipsWhatWouldCollideAndKeepsTheEntryForIt) {
  struct Case {
    std::string label;
    // Runs between the uninstall and the undo and changes the one thing that makes a.jar's return
    // impossible. In the first three cases the jar stays in the trash, so its entry is kept; in
    // the last there is no jar left to keep it for.
    std::function<void(Instance&, const fs::path& entry)> meddle;
    RestoreSkipReason reason;
    bool entry_kept;
  };
  const Case cases[] = {
      {"the other flavour of the name is taken",
       [](Instance& i, const fs::path&) { write_file(i.mods / "a.jar.disabled", "other"); },
       RestoreSkipReason::NameTaken, true},
      {"the same jar is installed again",
       [](Instance& i, const fs::path&) { i.add("again.jar", "aaa"); },
       RestoreSkipReason::AlreadyInstalled, true},
      {"another build of the same project is installed",
       [](Instance& i, const fs::path&) { i.add("a-2.jar", "aaa2", true, "proj"); },
       RestoreSkipReason::AlreadyInstalled, true},
      {"the jar is gone from the trash",
       [](Instance&, const fs::path& entry) { fs::remove(entry / "a.jar"); },
       RestoreSkipReason::Missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Instance inst;
    // The project id matters to the third case only: its "aaa2" has another digest, so the shared
    // "proj" is what makes it a collision. The second case repeats "aaa" without a project and
    // collides by digest.
    const auto a = inst.add("a.jar", "aaa", true, "proj");
    const auto b = inst.add("b.jar", "bbb");
    auto gone = uninstall_to_trash(inst.dir, {a.sha1, b.sha1}, kNow);
    ASSERT_TRUE(gone);
    const fs::path entry = trash_dir(inst.dir) / gone->receipt.token;
    c.meddle(inst, entry);

    auto back = restore_from_trash(inst.dir, gone->receipt.token);
    ASSERT_TRUE(back) << back.error().message();
    // b.jar has no conflict and comes after a.jar, so its return shows that a skipped item, unlike
    // a failed one, does not stop the walk.
    EXPECT_EQ(back->report.restored, std::vector<std::string>{b.name});
    EXPECT_EQ(back->report.skipped, (std::vector<SkippedRestore>{{a.name, c.reason}}));
    EXPECT_EQ(fs::exists(entry), c.entry_kept);
    if (c.reason == RestoreSkipReason::NameTaken) {
      // Neither side of the clash is touched: the trashed jar and the file holding its name both
      // keep their content.
      EXPECT_EQ(read_file(entry / "a.jar"), "aaa");
      EXPECT_EQ(read_file(inst.mods / "a.jar.disabled"), "other");
    }
  }
}

TEST(TrashRestore, UnsafeNamesInARecordAreMissingAndNothingOutsideIsTouched) {
  for (const std::string name : {"..\\a.jar", "C:a.jar", "sub/a.jar", "..", "."}) {
    SCOPED_TRACE(name);
    Instance inst;
    const std::string token = "5-0a1b2c3d";
    const fs::path entry = trash_dir(inst.dir) / token;
    // Bait for a name that climbs: one step up from the mods folder is exactly this file.
    write_file(inst.dir / ".minecraft" / "a.jar", "outside the entry");
    // sub/a.jar does exist below the entry, so for that name the answer "missing" comes from
    // refusing the name, not from failing to find a file.
    write_file(entry / "sub" / "a.jar", "inside a sub-folder");
    Record record;
    InstalledMod row;
    row.filename = "a.jar";
    row.sha1 = std::string(40, 'a');
    row.name = "A";
    // Only the name on disk is odd; the row itself has an ordinary filename, so nothing but that
    // field can cause the skip.
    record.items.push_back({row, name});
    auto text = ipc::record_file_text(record, "record");
    ASSERT_TRUE(text);
    write_file(entry / "record.json", *text);

    auto back = restore_from_trash(inst.dir, token);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->report.skipped,
              (std::vector<SkippedRestore>{{"A", RestoreSkipReason::Missing}}));
    EXPECT_EQ(read_file(inst.dir / ".minecraft" / "a.jar"), "outside the entry");
    EXPECT_FALSE(fs::exists(inst.mods / "a.jar"));
  }
}

TEST(TrashRestore, ADamagedRecordIsADecodeErrorAndChangesNothing) {
  Instance inst;
  const fs::path entry = trash_dir(inst.dir) / "5-0a1b2c3d";
  // The JSON is well formed but the item has no `row`, which is a required field. An empty object
  // would not do here, since `items` is declared with a default.
  write_file(entry / "record.json", R"({"items":[{"file_name_on_disk":"a.jar"}]})");
  write_file(entry / "a.jar", "aaa");
  auto back = restore_from_trash(inst.dir, "5-0a1b2c3d");
  ASSERT_FALSE(back);
  const auto* err = back.error().get<v::ModsDecode>();
  ASSERT_NE(err, nullptr) << back.error().message();
  EXPECT_EQ(err->platform, "trash record.json");
  EXPECT_TRUE(fs::exists(entry / "a.jar"));
}

TEST(TrashHelpers, SetAsideKeptAndTheNameChecks) {
  testing::TempDir tmp;
  const fs::path txn = tmp.path() / "txn" / "5-0a1b2c3d";
  fs::create_directories(txn);
  auto aside = set_aside_kept(txn);
  ASSERT_TRUE(aside);
  EXPECT_EQ(*aside, tmp.path() / "txn" / "5-0a1b2c3d-kept");
  // A taken name makes it fail instead of merging into what is there.
  fs::create_directories(txn / "x");
  // The folder exists again and its "-kept" name is still taken by the first call, so the rename
  // has to fail and leave x where it is.
  EXPECT_FALSE(set_aside_kept(txn));
  EXPECT_TRUE(fs::exists(txn / "x"));

  const fs::path mods = tmp.path() / "mods";
  write_file(mods / "a.jar", "a");
  // Asking for one flavour reports the other: either spelling occupies the name, and the message
  // gives the file actually found.
  EXPECT_EQ(jar_name_conflict(mods / "a.jar.disabled"), "name taken by a.jar");
  EXPECT_EQ(jar_name_conflict(mods / "b.jar.disabled"), std::nullopt);
  // A path with no folder part gets a message of its own instead of being looked up in the current
  // directory.
  EXPECT_EQ(jar_name_conflict("a.jar"), "a.jar names no file in a folder");
  auto found = find_jar_flavour(mods, "a.jar");
  ASSERT_TRUE(found);
  // The answer is the file's name as it is on disk, so a caller can tell from it which flavour is
  // there.
  EXPECT_EQ(*found, "a.jar");
}

// An undo that fails leaves the jars it did not put back in their entry: no purge takes that
// entry, the error says where they are, and the undo tried again still brings them back.
TEST(TrashRestore, AFailedUndoKeepsItsEntryFromEveryPurge) {
  Instance inst;
  const auto a = inst.add("a.jar", "aaa");
  const auto b = inst.add("b.jar", "bbb");
  auto gone = uninstall_to_trash(inst.dir, {a.sha1, b.sha1}, kNow);
  ASSERT_TRUE(gone);
  const fs::path entry = trash_dir(inst.dir) / gone->receipt.token;
  {
    // a.jar is restored first and only b.jar's move fails, so the entry is left holding one of its
    // two jars.
    test::FileFault fault("rename", entry / "b.jar");
    auto back = restore_from_trash(inst.dir, gone->receipt.token);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_TRUE(back->error);
    const auto* err = back->error->get<v::ModsInstancePath>();
    ASSERT_NE(err, nullptr) << back->error->message();
    EXPECT_NE(err->details.find("kept in " + entry.string()), std::string::npos) << err->details;
  }
  // Past the ten minutes of a later uninstall, and at the next start.
  EXPECT_TRUE(trash_purge(inst.dir, unix_millis(kNow + 11min)).empty());
  // A day later the entry is far older than the start-up cutoff, so age gives it no protection.
  EXPECT_TRUE(purge_all_trash(inst.dir.parent_path(), kNow + 24h).empty());
  ASSERT_EQ(read_file(entry / "b.jar"), "bbb");

  auto again = restore_from_trash(inst.dir, gone->receipt.token);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(again->error);
  // Only b is listed: a went back in the first attempt and is not reported as restored again.
  EXPECT_EQ(again->report.restored, std::vector<std::string>{b.name});
  EXPECT_EQ(read_file(inst.mods / "b.jar"), "bbb");
  EXPECT_TRUE(inst.trash_names().empty());
}


// An undo that restores nothing, for whatever reason, keeps the entry from every purge as a
// failed one does; what it refused before it began comes back when it is pressed again.
TEST(TrashRestore, AnUndoThatRestoresNothingKeepsItsEntryFromEveryPurge) {
  struct Case {
    std::string label;
    // Performs an undo that brings nothing back. The token is passed in because the cases need it
    // both for the call and for finding the entry's folder.
    std::function<void(Instance&, const std::string& token)> undo;
    // False where the case has spoiled record.json: the jar is still kept, but without a readable
    // record a second undo has nothing to go by.
    bool undone_later;
  };
  const Case cases[] = {
      {"refused while the instance was busy",
       [](Instance& i, const std::string& token) { keep_refused_undo(i.dir, token); }, true},
      {"its record is damaged",
       [](Instance& i, const std::string& token) {
         write_file(trash_dir(i.dir) / token / "record.json", R"({"items":[{"file_name_on_disk":"a.jar"}]})");
         EXPECT_FALSE(restore_from_trash(i.dir, token));
       },
       false},
      {"its record cannot be read",
       [](Instance& i, const std::string& token) {
         const fs::path record = trash_dir(i.dir) / token / "record.json";
         fs::remove(record);
         // A folder in the record's place makes reading it fail, as opposed to the case before,
         // where the text is read but does not decode.
         fs::create_directory(record);
         EXPECT_FALSE(restore_from_trash(i.dir, token));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Instance inst;
    const auto a = inst.add("a.jar", "aaa");
    auto gone = uninstall_to_trash(inst.dir, {a.sha1}, kNow);
    ASSERT_TRUE(gone);
    const std::string token = gone->receipt.token;
    c.undo(inst, token);

    // Past the ten minutes of a later uninstall, and at the next start.
    EXPECT_TRUE(trash_purge(inst.dir, unix_millis(kNow + 11min)).empty());
    EXPECT_TRUE(purge_all_trash(inst.dir.parent_path(), kNow + 24h).empty());
    // Checked for all three cases, before the early exit: whatever stopped the undo, the jar must
    // outlast both purges.
    EXPECT_EQ(read_file(trash_dir(inst.dir) / token / "a.jar"), "aaa");
    if (!c.undone_later) continue;
    auto again = restore_from_trash(inst.dir, token);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->report.restored, std::vector<std::string>{a.name});
    EXPECT_EQ(read_file(inst.mods / "a.jar"), "aaa");
    // Once the second undo has worked the entry goes as usual, so whatever protected it from the
    // purges must not keep it alive.
    EXPECT_TRUE(inst.trash_names().empty());
  }
}

// A refusal whose entry is gone, or whose token names none, leaves nothing behind.
TEST(TrashRestore, ARefusedUndoOfNoEntryMakesNone) {
  Instance inst;
  for (const std::string token : {"5-0a1b2c3d", "../5-0a1b2c3d", "abc"}) {
    SCOPED_TRACE(token);
    // Protecting an entry must not create one: the first token is well formed but has no folder,
    // and the other two are not stamp ids.
    keep_refused_undo(inst.dir, token);
    EXPECT_TRUE(inst.trash_names().empty());
  }
}

}  // namespace
}  // namespace quarnel::mods::trash
