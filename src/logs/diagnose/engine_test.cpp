/*
 * Exercises log diagnosis from the inside out: judging a log's kind from its path, matching text
 * against the catalogue, cutting excerpts, pulling mod ids and jar names out of the text, and last
 * the status of a whole instance on disk. The earlier tests hand strings straight to the
 * functions. The LatestTest ones build an instance in a temporary folder, write logs with chosen
 * times and read the outcome through latest(). Their steps build on one another, since files
 * written early in a test are still there for its later checks.
 */
#include "logs/diagnose/engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "instances/store.hpp"
#include "logs/diagnose/cited.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;

// Folds "no hit" into "-", so a table row can expect a miss and an id through the same string
// comparison.
std::string id_of(const std::optional<Diagnosis>& d) { return d ? d->pattern_id : "-"; }

// Both folder names must match exactly, case included. A bare file name has no folders to judge by
// and falls to OtherLog.
TEST(LogKind, IsJudgedFromTheTwoFoldersAbove) {
  const std::pair<const char*, LogKind> rows[] = {
      {"/i/a/.minecraft/logs/latest.log", LogKind::GameLog},
      {"/i/a/minecraft/logs/latest.log", LogKind::OtherLog},
      {"/i/a/.Minecraft/logs/latest.log", LogKind::OtherLog},
      {"/i/a/.minecraft/Logs/latest.log", LogKind::OtherLog},
      {"/i/a/.minecraft/crash-reports/crash-1.txt", LogKind::CrashLog},
      {"/i/a/logs/launch-1-0.log", LogKind::OtherLog},
      {"latest.log", LogKind::OtherLog},
  };
  for (const auto& [path, kind] : rows) EXPECT_EQ(log_kind_of(path), kind) << path;
}

TEST(DiagnoseText, TheCatalogueOrderAndTheLogKindDecide) {
  struct Row {
    std::string text;
    LogKind kind;
    const char* id;
  };
  // The heap row shows that the catalogue order beats the order in the text: the port error comes
  // first in the log, but out-of-memory stands before port-already-in-use in the table. The three
  // "client side" rows share one text, so the log kind alone decides between them.
  const Row rows[] = {
      {"", LogKind::GameLog, "-"},
      {"all fine", LogKind::GameLog, "-"},
      {"BindException: Address already in use\n...\nOutOfMemoryError: Java heap space",
       LogKind::CrashLog, "out-of-memory"},
      {"rejected their client side version number", LogKind::GameLog, "server-missing-mods"},
      {"rejected their client side version number", LogKind::CrashLog, "-"},
      {"rejected their client side version number", LogKind::OtherLog, "-"},
      {"Could not find or load main class net.fabricmc.loader.impl.launch.knot.KnotClient",
       LogKind::OtherLog, "fabric-loader-missing-main"},
      {"Could not find or load main class net.fabricmc.loader", LogKind::GameLog, "-"},
      {"outofmemoryerror: java heap space", LogKind::GameLog, "-"},
      {"java.lang.UnsupportedClassVersionError: x (class file version 65.0), this version of the "
       "Java Runtime only recognizes class file versions up to 61.0",
       LogKind::CrashLog, "java-version-too-old"},
      // Unicode digits count as digits, as in the game's own expressions.
      {"UnsupportedClassVersionError: (class file version \xD9\xA6\xD9\xA5.0), this version of the "
       "Java Runtime only recognizes class file versions up to 61.0",
       LogKind::CrashLog, "java-version-too-old"},
      {"No space left on device", LogKind::OtherLog, "disk-full"},
      {"Missing language javafml version 47", LogKind::GameLog, "javafml-language-provider"},
  };
  for (const Row& r : rows) EXPECT_EQ(id_of(diagnose_text(r.text, r.kind)), r.id) << r.text;

  const auto oom = diagnose_text("x OutOfMemoryError: Java heap space", LogKind::GameLog);
  ASSERT_TRUE(oom);
  EXPECT_EQ(oom->repair, RepairKind::RaiseHeap);
  EXPECT_EQ(oom->matched_excerpt, "x OutOfMemoryError: Java heap space");
  for (const char* advisory : {"java-version-too-old", "port-already-in-use", "disk-full",
                               "javafml-language-provider"})
    EXPECT_EQ(repair_kind_for(advisory), std::nullopt) << advisory;
  // Pins the exact wire form: keys in kFields order, and an absent repair written as null rather
  // than left out.
  EXPECT_EQ(ipc::to_wire(*diagnose_text("No space left on device", LogKind::GameLog)).dump(),
            R"({"pattern_id":"disk-full","title":"Hard drive is full","explanation":)"
            R"("Minecraft tried to write a file (chunks, screenshots, mod cache, logs) and the disk )"
            R"(refused because it ran out of space.","recommendation":"Free up space on the drive )"
            R"(that holds the launcher's data — typically %APPDATA% on Windows. The launcher's )"
            R"(Storage settings show how much space the mod cache takes if you want to start )"
            R"(there.","matched_excerpt":"No space left on device","repair":null})");
  EXPECT_EQ(ipc::to_wire(LatestDiagnosis{}).dump(),
            R"({"status":"none","diagnosis":null,"path":null,"signature":null})");
}

TEST(Excerpt, StaysOnTheMatchLineAndKeepsCharactersWhole) {
  const std::string line(1000, 'a');
  const std::string text = line + "MATCH" + line;
  // The window is 66 bytes before the match and 133 from its start. MATCH uses 5 of those 133,
  // which leaves 128 of the trailing letters.
  EXPECT_EQ(excerpt_around(text, 1000, 200), std::string(66, 'a') + "MATCH" + std::string(128, 'a'));
  EXPECT_EQ(excerpt_around("MATCH rest", 0, 200), "MATCH rest");
  // Offset 13 is the M: 11 bytes for the first line with its line feed, then two blanks, which the
  // trimming removes.
  EXPECT_EQ(excerpt_around("first line\n  MATCH here\nnext", 13, 200), "MATCH here");
  EXPECT_EQ(excerpt_around("ab\ncd", 2, 200), "ab") << "a match on a line feed ends the window there";
  // The shift moves the window's end through a three-byte character. After MATCH 128 bytes remain,
  // less the shift, so the cut falls 2, 1, 0 and 2 bytes into a character for shifts 0 to 3.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::string wide(shift, 'x');
    for (int i = 0; i < 100; ++i) wide += "\xE2\x82\xAC";  // three bytes each
    const std::string t = wide + "MATCH" + wide;
    const std::string e = excerpt_around(t, wide.size(), 200);
    EXPECT_TRUE(util::valid_utf8(e)) << shift;
    // 66 + 133 is 199; the other 6 bytes leave room for widening to whole characters at both ends.
    EXPECT_LE(e.size(), 199u + 6);
    EXPECT_NE(e.find("MATCH"), std::string::npos);
  }
}

// The block after "Missing registry data" runs while lines are indented. A line without the
// separator is skipped but does not end it, and the first unindented line does, so `ignored` must
// not turn up.
TEST(CitedMods, ChannelRejectsRegistriesAndTheRegistryBlock) {
  const std::string text =
      "Connection closed: mismatched mod list\n"
      "Channels [create:main, create:extra,JEI:jei] rejected their client side version number\n"
      "Missing required datapack registries: create:recipes\n"
      "Missing required datapack registry: farmersdelight:cooking\n"
      "Missing registry data for impl connection\n"
      "    minecraft:item: mymod:thing\n"
      "    indented without separator\n"
      "    minecraft:block: Other:x\n"
      "not indented ends it\n"
      "    minecraft:item: ignored:x\n";
  std::vector<std::string> ids;
  for (const auto& c : scan_cited_mods(text)) {
    EXPECT_EQ(c.kind, mods::repair::CitedKind::Missing);
    EXPECT_EQ(c.version, std::nullopt);
    ids.push_back(c.id);
  }
  // An id comes out once, in order of first sight and with its own spelling: create is named by
  // two channels and a datapack registry, yet is listed a single time.
  EXPECT_EQ(ids, (std::vector<std::string>{"create", "JEI", "farmersdelight", "mymod", "Other"}));
  EXPECT_TRUE(scan_cited_mods("Channels [a:b] rejected their client side version number").empty())
      << "no marker, no channel ids";
  // Sodium and sodium count as one mod, and the first spelling is kept.
  EXPECT_EQ(parse_mismatched_mod_list(
                "mismatched mod list\nChannels [Sodium:x, sodium:y] rejected their server side "
                "version number"),
            std::vector<std::string>{"Sodium"});
  EXPECT_TRUE(parse_mismatched_mod_list("Channels [a:b] rejected their server side version number").empty());
}

TEST(RepairFacts, TheNearestJarAndTheNamedModIds) {
  const std::string pad(500, '-');
  const std::string text = "Error: Invalid or corrupt jarfile C:\\mods\\sodium-fabric.jar " + pad +
                           " other.jar";
  EXPECT_EQ(extract_corrupt_jar(text), "sodium-fabric.jar");
  // The jar name has to lie near the error text; 700 characters of padding put it out of reach.
  EXPECT_EQ(extract_corrupt_jar("java.util.zip.ZipException " + std::string(700, '-') + " far.jar"),
            std::nullopt);
  EXPECT_EQ(extract_corrupt_jar("nothing.jar"), std::nullopt);
  // The id is taken from the parentheses, not from the quoted name, with blanks trimmed and the
  // repeat dropped.
  EXPECT_EQ(extract_conflict_mods("Mod 'Sodium' (sodium) ... Mod 'Sodium' (sodium) Mod 'Iris' ( iris )"),
            (std::vector<std::string>{"sodium", "iris"}));
}

// One instance, alpha, with a 4096 MB heap. That figure is what the memory checks below are
// measured against.
class LatestTest : public ::testing::Test {
 protected:
  LatestTest() : root(dir.path()) {
    testing::write_file(root.instances_dir() / "alpha" / "instance.json",
                        R"({"id": "alpha", "name": "alpha", "mc_version": "1.20.1", "loader": "fabric",)"
                        R"( "max_heap_mb": 4096, "extra_jvm_args": "", "created_unix_ms": 1})");
  }
  // The time is set after the write, because writing the file would stamp it with the current
  // time. `mtime` is in seconds.
  fs::path log(const std::string& name, std::string_view body, std::int64_t mtime) const {
    const fs::path path = root.minecraft_dir(id) / "logs" / name;
    testing::write_file(path, std::string(body));
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  // A fixed memory size replaces the machine's own, so the heap checks give the same answer on any
  // computer.
  LatestDiagnosis latest(std::uint64_t ram_mb = 16384) const {
    mods::repair::RepairServices services;
    services.total_ram_mb = [ram_mb]() { return std::optional<std::uint64_t>(ram_mb); };
    auto r = diagnose_latest_of(root, "alpha", services);
    EXPECT_TRUE(r) << r.error().message();
    // A failed call has already been reported by the expectation above; the default value keeps
    // the test from reading a result that is not there.
    return r ? *r : LatestDiagnosis{};
  }

  // Must stay above `root`, which is built from its path: members are constructed in the order
  // they are declared.
  testing::TempDir dir;
  data_root::DataRoot root;
  util::SafeName id = *util::SafeName::from("alpha");
};

TEST_F(LatestTest, OnlyTheSixNewestLogsAreTriedAndTheSignatureMarksHandled) {
  EXPECT_EQ(latest(), LatestDiagnosis{}) << "no logs";
  log("old.log", "OutOfMemoryError: Java heap space", 1000);
  // Times 2000 to 2005 put these six ahead of old.log at 1000, which makes it the seventh.
  for (int i = 0; i < 6; ++i) log("fine-" + std::to_string(i) + ".log", "fine", 2000 + i);
  EXPECT_EQ(latest().status, DiagnosisStatus::None) << "the oldest of seven is never read";

  const fs::path second = log("second.log", "OutOfMemoryError: Java heap space", 3000);
  log("newest.log", "nothing", 4000);
  LatestDiagnosis d = latest();
  EXPECT_EQ(d.status, DiagnosisStatus::Actionable);
  EXPECT_EQ(d.path, second.string());
  // 3000 seconds become 3000000 ms, and the log text is 33 bytes long.
  EXPECT_EQ(d.signature, second.string() + "|3000000|33");
  EXPECT_EQ(latest(8192).status, DiagnosisStatus::Handled) << "half of 8192 is the 4096 it has";
  EXPECT_EQ(latest(4096).status, DiagnosisStatus::Handled) << "the heap cannot go higher";

  // Once the stored signature equals that of the diagnosed log, the same problem counts as
  // handled, even with the 16384 MB that made it actionable before.
  auto record = *instances::load_instance_file(root, "alpha");
  record.handled_log_sig = d.signature;
  ASSERT_TRUE(instances::store_instance_file(root, record));
  EXPECT_EQ(latest().status, DiagnosisStatus::Handled);
  // The time stays at 3000, so only the size part of the signature changes, from 33 to 38.
  log("second.log", "OutOfMemoryError: Java heap space\nmore", 3000);
  EXPECT_EQ(latest().status, DiagnosisStatus::Actionable) << "the log grew";

  log("disk.log", "No space left on device", 5000);
  EXPECT_EQ(latest().status, DiagnosisStatus::Advisory);
  fs::create_directories(root.minecraft_dir(id) / "logs" / "dir");
  // Opening a FIFO for reading normally waits for a writer. The call has to come back with an
  // error instead of hanging.
  const fs::path fifo = root.minecraft_dir(id) / "logs" / "stuck.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 9000 makes the FIFO newer than disk.log at 5000, so that log's diagnosis must not hide the
  // failed read.
  const struct timespec times[2] = {{9000, 0}, {9000, 0}};
  ::utimensat(AT_FDCWD, fifo.c_str(), times, 0);
  auto r = diagnose_latest_of(root, "alpha");
  ASSERT_FALSE(r) << "a newer log that cannot be read fails the command";
}

TEST_F(LatestTest, MissingModsStandWhileAModIsStillMissing) {
  log("latest.log",
      "mismatched mod list\nChannels [sodium:main] rejected their client side version number", 1000);
  EXPECT_EQ(latest().status, DiagnosisStatus::Actionable) << "nothing installed";
  // A jar of that mod, even switched off, makes the diagnosis stale.
  testing::write_file(root.minecraft_dir(id) / "mods" / "sodium-fabric-0.5.8.jar.disabled", "PK");
  // A disabled jar counts as installed for the missing-mods pattern, so the diagnosis is dropped.
  EXPECT_EQ(latest().status, DiagnosisStatus::None);

  log("latest.log",
      "mismatched mod list\nChannels [sodium:main] rejected their server side version number", 2000);
  // The same disabled jar settles the opposite pattern too: a mod the server rejected is no longer
  // a problem once it is switched off.
  EXPECT_EQ(latest().status, DiagnosisStatus::None) << "the rejected mod is not enabled";
  fs::rename(root.minecraft_dir(id) / "mods" / "sodium-fabric-0.5.8.jar.disabled",
             root.minecraft_dir(id) / "mods" / "sodium-fabric-0.5.8.jar");
  // Renaming the jar enables the mod again, and the unchanged log becomes actionable once more.
  EXPECT_EQ(latest().status, DiagnosisStatus::Actionable);
}

}  // namespace
}  // namespace quarnel::logs
