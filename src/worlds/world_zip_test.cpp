/*
 * Exercises the archive, prescan, restore and cleanup functions on real files in a temporary
 * folder per test. Archives come from the code under test, from the zip command or from short
 * Python scripts that can also patch the finished bytes, and zipinfo and unzip act as independent
 * readers of what our writer made. The tests therefore need a shell, Info-ZIP and python3 on the
 * machine. Expected errors are compared by their exact text or by their variant's fields. Restores
 * and cleanups delete on a background thread, so the tests wait for it before they list a server
 * folder.
 */
#include "worlds/world_zip.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <sstream>

#include "platform/background_removal.hpp"
#include "support/temp_dir.hpp"
#include "worlds/worlds_test_support.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;

using testing::read_file;
using testing::write_file;

using test::python_zip;
using test::quoted;

// The command's standard output; its exit status must be 0.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // pclose gives the shell's wait status, which is 0 only after a normal exit with code 0. EXPECT
  // rather than ASSERT, because gtest's ASSERT macros return without a value and do not compile in
  // a function that returns a string.
  EXPECT_EQ(::pclose(pipe), 0) << cmd;
  return out;
}

// Folds a result into one string, so a single comparison tells success, the wrong kind of error
// and the wrong details apart. An Io error, for example, comes back as "<io>", which matches no
// expected detail text.
std::string corrupt_details(const Result<void>& r) {
  if (r) return "<success>";
  if (const auto* c = r.error().get<v::BackupCorrupt>()) return c->details;
  return "<" + std::string(r.error().tag()) + ">";
}

TEST(WorldZip, WritesTheLayoutOtherReadersExpect) {
  testing::TempDir dir;
  const fs::path world = dir.path() / "World";
  write_file(world / "level.dat", "level");
  // Small enough for the other road, deflated ahead before it reaches libzip, so one archive
  // covers both.
  write_file(world / "region" / "r.0.0.mca", std::string(100000, 'r'));
  // Past the size the writer deflates ahead: this one libzip streams from the open file.
  std::string large((4u << 20) + 4096, '\0');
  // i * 7 alone repeats every 256 bytes; the second term shifts the pattern by one every 4093
  // bytes. At i = 4093 the byte is 236 where the plain pattern has 235, so the data is not one
  // short block over and over.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  write_file(world / "region" / "r.1.0.mca", large);
  // A backslash is an ordinary character in a file name here. The writer turns it into a
  // separator, so this one file is listed as World/back/slash and unpacks as a file in a folder.
  write_file(world / "back\\slash", "b");
  fs::create_directories(world / "empty");
  // Neither link may appear in the listing below. The second points at the folder that holds World
  // itself, so a writer that followed it would walk into its own source again.
  fs::create_symlink(world / "level.dat", world / "linked.dat");
  fs::create_directory_symlink(dir.path(), world / "outside");
  const fs::path zip = dir.path() / "w.zip";
  ASSERT_TRUE(write_world_zip(world, zip, "World"));

  // zipinfo: permissions, version/system, size, kind, method, date, name per line.
  std::istringstream lines(run("zipinfo " + quoted(zip)));
  std::vector<std::string> entries;
  for (std::string line; std::getline(lines, line);) {
    // Keeps the entry lines: the heading with the archive's path is dropped by its first word, and
    // the size and totals lines do not contain the root's name.
    if (line.find("World") == std::string::npos || line.starts_with("Archive")) continue;
    std::istringstream f(line);
    std::string perms, version, system, size, kind, method, date, time, name;
    f >> perms >> version >> system >> size >> kind >> method >> date >> time >> name;
    // The writer stamps a fixed time, the earliest a ZIP date can express, so the source files'
    // own times do not show in the archive.
    EXPECT_EQ(date + " " + time, "80-Jan-01 00:00") << line;
    if (name.ends_with('/')) {
      EXPECT_EQ(perms, "drwxr-xr-x") << line;
      EXPECT_EQ(method, "stor") << line;
    } else {
      // zipinfo adds a fourth letter for the deflate level, as in defN or defX; only the method
      // matters here.
      EXPECT_EQ(method.substr(0, 3), "def") << line;
    }
    entries.push_back(name);
  }
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "World/");
  // The root must come first and stays in place. The rest is sorted because the file system
  // decides the listing order.
  std::sort(entries.begin() + 1, entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"World/", "World/back/slash", "World/empty/", "World/level.dat",
                                               "World/region/", "World/region/r.0.0.mca",
                                               "World/region/r.1.0.mca"}));
  // unzip -t inflates each entry and compares its CRC; run() fails the test when the exit status
  // is not 0.
  run("unzip -tq " + quoted(zip));

  // Back through our own reader, byte for byte.
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(extract_zip_checked(zip, out, kNoZipCap, kNoZipCap));
  EXPECT_EQ(read_file(out / "World" / "region" / "r.0.0.mca"), std::string(100000, 'r'));
  // Both readers check each entry's CRC.
  EXPECT_EQ(fs::file_size(out / "World" / "region" / "r.1.0.mca"), large.size());
  EXPECT_EQ(read_file(out / "World" / "back" / "slash"), "b");
  EXPECT_TRUE(fs::is_directory(out / "World" / "empty"));

  // An empty folder still gives a valid archive, holding its root entry alone.
  const fs::path only_root = dir.path() / "e.zip";
  fs::create_directories(dir.path() / "E");
  ASSERT_TRUE(write_world_zip(dir.path() / "E", only_root, "E"));
  EXPECT_EQ(run("zipinfo -1 " + quoted(only_root)), "E/\n");
}

// The archive's last bytes, where its end records are.
std::string tail_of(const fs::path& zip) {
  // Opened at the end, so tellg gives the file's size.
  std::ifstream in(zip, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::streamoff>(in.tellg());
  // A file shorter than 4096 bytes is taken whole, with the seek below landing on 0. Without an
  // archive comment the end records need far less: 56 bytes for the ZIP64 record, 20 for its
  // locator and 22 for the classic one, 98 together.
  std::string out(static_cast<std::size_t>(std::min<std::streamoff>(size, 4096)), '\0');
  in.seekg(size - static_cast<std::streamoff>(out.size()));
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

// Where the ZIP64 end record sits in those bytes, if there is one.
std::size_t zip64_end_record(const std::string& tail) { return tail.rfind(std::string("PK\x06\x06", 4)); }

TEST(WorldZip, Zip64RecordsOnlyWhenTheEntryCountNeedsThem) {
  testing::TempDir dir;
  write_file(dir.path() / "tiny", "t");
  // More entries than the classic end record can count (65,535): stored folder entries, which
  // cost the writer least, and one file.
  constexpr int kEntries = 70000;
  const fs::path many = dir.path() / "many.zip";
  {
    auto zip = util::ZipWriter::create(many, false);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add_dir("W/"));
    // The numbers run from 1 to 69998; with W/ before them and the file after them that makes
    // exactly 70000 entries.
    for (int i = 1; i < kEntries - 1; ++i) ASSERT_TRUE(zip->add_dir("W/d" + std::to_string(i) + "/"));
    ASSERT_TRUE(zip->add_file("W/tiny", dir.path() / "tiny"));
    ASSERT_TRUE(zip->finish());
  }
  const std::string bytes = tail_of(many);
  const std::size_t end64 = zip64_end_record(bytes);
  ASSERT_NE(end64, std::string::npos);
  // The ZIP64 record holds the count; the classic one says to look there.
  std::uint64_t total = 0;
  // The total entry count is the 8 bytes at offset 32 of the ZIP64 end record. memcpy because the
  // record can start at any alignment; the value reads correctly on a little-endian machine, the
  // archive's own byte order.
  std::memcpy(&total, bytes.data() + end64 + 32, sizeof total);
  EXPECT_EQ(total, static_cast<std::uint64_t>(kEntries));
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  // Bytes 10 and 11 of the classic record are its 16-bit entry count; both at 0xFF make 65535, the
  // marker for a count kept elsewhere.
  EXPECT_EQ(static_cast<unsigned char>(bytes[end + 10]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[end + 11]), 0xFF);

  run("unzip -tq " + quoted(many));
  EXPECT_NE(run("zipinfo -h " + quoted(many)).find("number of entries: 70000"), std::string::npos);
  const std::string names = run("zipinfo -1 " + quoted(many));
  // Both ends of the listing show that entries keep the order in which they were added.
  EXPECT_TRUE(names.starts_with("W/\nW/d1/\nW/d2/\n"));
  EXPECT_TRUE(names.ends_with("\nW/d69998/\nW/tiny\n"));

  // A world of a few entries keeps the classic records only.
  write_file(dir.path() / "W" / "level.dat", "level");
  ASSERT_TRUE(write_world_zip(dir.path() / "W", dir.path() / "few.zip", "W"));
  EXPECT_EQ(zip64_end_record(tail_of(dir.path() / "few.zip")), std::string::npos);
}

TEST(WorldZip, AFileThatCannotBeReadIsAnIoErrorOnItsPath) {
  testing::TempDir dir;
  write_file(dir.path() / "W" / "a", "a");
  // A source that does not exist is an error, not an empty archive.
  auto missing = write_world_zip(dir.path() / "absent", dir.path() / "x.zip", "W");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().tag(), "io");
  // The writer does not make the destination's parent folder; the error names the archive that
  // could not be created, not the source.
  auto no_folder = write_world_zip(dir.path() / "W", dir.path() / "no" / "x.zip", "W");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().get<v::Io>()->path, (dir.path() / "no" / "x.zip").string());
}

TEST(WorldZip, CraftedArchives) {
  testing::TempDir dir;
  const fs::path src = dir.path() / "src";
  write_file(src / "secret.txt", "secret");
  fs::create_symlink("/etc/passwd", src / "link");
  // Each case names the exact details text it expects. The caps are chosen so that one entry still
  // fits: 50 bytes pass a cap of 1000 and 2000 do not, and 600 bytes pass the total while 600 +
  // 600 = 1200 do not.
  const struct {
    const char* label;
    std::string body;  // Python over `z`, or a shell line when it starts with "!"
    std::string expected;
    std::uint64_t entry_cap = kNoZipCap;
    std::uint64_t total_cap = kNoZipCap;
  } cases[] = {
      {"slash traversal", "z.writestr('../evil', 'x')", "unsafe path: ../evil"},
      {"inner traversal", "z.writestr('a/../../evil', 'x')", "unsafe path: a/../../evil"},
      {"backslash traversal", "z.writestr('..\\\\evil', 'x')", "unsafe path: ..\\evil"},
      {"absolute", "z.writestr('/tmp/evil', 'x')", "unsafe path: /tmp/evil"},
      {"absolute backslash", "z.writestr('\\\\evil', 'x')", "unsafe path: \\evil"},
      {"colon", "z.writestr('C:evil', 'x')", "unsafe path: C:evil"},
      {"encrypted", "!zip -q -P pw {out} secret.txt",
       "entry 0: unsupported Zip archive: Password required to decrypt file"},
      {"bzip2", "z.writestr('a', 'x' * 100, zipfile.ZIP_BZIP2)",
       "entry 0: unsupported Zip archive: Compression method not supported"},
      {"per-entry cap by declared size", "z.writestr('ok', 'x' * 50)\nz.writestr('big', 'x' * 2000)",
       "entry big exceeds per-file cap (1000 bytes)", 1000},
      {"aggregate cap", "z.writestr('a', 'x' * 600)\nz.writestr('b', 'x' * 600)",
       "archive exceeds aggregate cap (1000 bytes)", kNoZipCap, 1000},
      {"not a zip", "!echo hello > {out}", "open: Not a zip archive"},
  };
  // One Python run writes every crafted archive; Python starts slowly.
  std::string script = "import zipfile, sys\n";
  // First pass: shell cases are run at once, Python cases are only collected. Both write to a file
  // named after the label, which is how the second pass finds it again, so labels must be unique.
  for (const auto& c : cases) {
    const fs::path zip = dir.path() / (std::string(c.label) + ".zip");
    if (c.body.starts_with('!')) {
      std::string cmd = c.body.substr(1);
      // 5 is the length of the placeholder. Each shell case must contain it, since replace throws
      // when find returns npos.
      cmd.replace(cmd.find("{out}"), 5, quoted(zip));
      // Run from inside the source folder, so the entry's name is the bare file name and not a
      // path.
      ASSERT_EQ(std::system(("cd " + quoted(src) + " && " + cmd).c_str()), 0) << c.label;
    } else {
      // z.close() writes the central directory; without it the file would not be a readable
      // archive.
      script += "z = zipfile.ZipFile(r'" + zip.string() + "', 'w', zipfile.ZIP_DEFLATED)\n" + c.body + "\nz.close()\n";
    }
  }
  write_file(dir.path() / "craft.py", script);
  ASSERT_EQ(std::system(("python3 " + quoted(dir.path() / "craft.py")).c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = dir.path() / (std::string(c.label) + ".zip");
    const fs::path out = dir.path() / "out" / c.label;
    fs::create_directories(out);
    const auto got = extract_zip_checked(zip, out, c.entry_cap, c.total_cap);
    EXPECT_EQ(corrupt_details(got), c.expected);
    // The error carries the archive's bare file name, not its full path.
    if (!got) EXPECT_EQ(got.error().get<v::BackupCorrupt>()->filename, zip.filename().string());
    EXPECT_FALSE(fs::exists(dir.path() / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
  }
}

TEST(WorldZip, LinkEntriesComeOutAsPlainFilesWithoutTheArchivesModes) {
  testing::TempDir dir;
  const fs::path src = dir.path() / "src";
  write_file(src / "run.sh", "#!/bin/sh\n");
  // zip records these mode bits, so the archive asks for an executable set-uid file.
  fs::permissions(src / "run.sh", fs::perms::all | fs::perms::set_uid);
  fs::create_symlink("/etc/passwd", src / "link");
  const fs::path zip = dir.path() / "y.zip";
  // With -y zip stores a link as a link entry whose data is the target's path, instead of the
  // target's contents.
  ASSERT_EQ(std::system(("cd " + quoted(src) + " && zip -q -y " + quoted(zip) + " link run.sh").c_str()), 0);
  // Makes sure the archive really holds a link entry; otherwise the checks below would prove
  // nothing.
  ASSERT_NE(run("zipinfo " + quoted(zip)).find("lrwx"), std::string::npos);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(extract_zip_checked(zip, out, kNoZipCap, kNoZipCap));
  EXPECT_FALSE(fs::is_symlink(out / "link"));
  // The entry's data is written out like any other file's, so the link's target becomes plain
  // text.
  EXPECT_EQ(read_file(out / "link"), "/etc/passwd");
  const auto perms = fs::status(out / "run.sh").permissions();
  EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::set_uid), fs::perms::none);
}

TEST(WorldZip, ALinkAlreadyInTheDestinationIsNeverWrittenThrough) {
  testing::TempDir dir;
  const fs::path zip = dir.path() / "a.zip";
  python_zip(zip, "z.writestr('dir/file', 'x')\nz.writestr('top', 'x')");
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  fs::create_directories(dir.path() / "elsewhere");
  // The link stands where the archive's folder dir should go, so writing dir/file through it would
  // land in elsewhere.
  fs::create_directory_symlink(dir.path() / "elsewhere", out / "dir");
  // An Io error and not BackupCorrupt: the archive is sound, the obstacle is in the destination.
  EXPECT_EQ(extract_zip_checked(zip, out, kNoZipCap, kNoZipCap).error().tag(), "io");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "file"));
}

TEST(WorldZip, LyingSizesStopAtTheCapBeforeTheChunkIsWritten) {
  testing::TempDir dir;
  // The third argument of python_zip edits the finished bytes as `data`. The uncompressed size
  // sits at offset 22 of the local header and 24 of the central directory entry; both are changed
  // alike, so the two headers still agree and only counting the output reveals the size.
  const fs::path zip = dir.path() / "lie.zip";
  // 1 MiB of zeros declared as 10 bytes, in the local header and the central directory.
  python_zip(zip, "z.writestr('bomb', b'\\0' * (1 << 20))",
             "import struct\n"
             "lh = data.find(b'PK\\x03\\x04'); struct.pack_into('<I', data, lh + 22, 10)\n"
             "cd = data.find(b'PK\\x01\\x02'); struct.pack_into('<I', data, cd + 24, 10)\n");
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const auto got = extract_zip_checked(zip, out, 100000, kNoZipCap);
  EXPECT_EQ(corrupt_details(got), "entry bomb exceeds per-file cap (100000 bytes)");
  // The first 64 KiB chunk fits; the second would pass the cap and is not written.
  EXPECT_EQ(fs::file_size(out / "bomb"), 65536u);

  // With no per-file cap the running total stops it instead: 65536 bytes fit in 100000, the next
  // chunk would make 131072.
  const auto total = extract_zip_checked(zip, out, kNoZipCap, 100000);
  EXPECT_EQ(corrupt_details(total), "archive exceeds aggregate cap (100000 bytes)");
}

TEST(WorldZip, NamesAreUtf8OrCodePage437) {
  testing::TempDir dir;
  const fs::path zip = dir.path() / "names.zip";
  // An ASCII name without the UTF-8 flag, patched to code page 437 bytes (0x82 is e acute, 0x81
  // u umlaut) in both headers; and a name zipfile flags as UTF-8.
  python_zip(zip, "z.writestr('cafX/menY.txt', 'cp437')\nz.writestr('\\u65e5\\u672c.txt', 'utf8')",
             "data[:] = data.replace(b'cafX/menY', b'caf\\x82/men\\x81')\n");
  // Confirms that the patch took. The new name has as many bytes as the old one, so the lengths
  // and offsets in the headers stay right.
  ASSERT_NE(read_file(zip).find("caf\x82"), std::string::npos);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(extract_zip_checked(zip, out, kNoZipCap, kNoZipCap));
  // The code page bytes come out as UTF-8: 0x82 becomes c3 a9 and 0x81 becomes c3 bc. The slash
  // between them still separates folder and file.
  EXPECT_EQ(read_file(out / "caf\xc3\xa9" / "men\xc3\xbc.txt"), "cp437");
  EXPECT_EQ(read_file(out / "\xe6\x97\xa5\xe6\x9c\xac.txt"), "utf8");
}

TEST(WorldZip, PrescanChecksHeadersAndDeclaredSizes) {
  testing::TempDir dir;
  const fs::path big = dir.path() / "big.zip";
  python_zip(big, "z.writestr('a', 'x' * 600)\nz.writestr('b', 'x' * 600)");
  // The caps are inclusive: an entry of exactly 600 bytes and a total of exactly 1200 pass.
  EXPECT_TRUE(prescan_server_archive(big, 600, 1200));
  // Archives of our own writer and of Info-ZIP pass the header comparison.
  write_file(dir.path() / "W" / "region" / "r.0.0.mca", std::string(5000, 'r'));
  ASSERT_TRUE(write_world_zip(dir.path() / "W", dir.path() / "ours.zip", "W"));
  EXPECT_TRUE(prescan_server_archive(dir.path() / "ours.zip", kNoZipCap, kNoZipCap));
  ASSERT_EQ(std::system(("cd " + quoted(dir.path()) + " && zip -qr info.zip W").c_str()), 0);
  EXPECT_TRUE(prescan_server_archive(dir.path() / "info.zip", kNoZipCap, kNoZipCap));
  auto entry = prescan_server_archive(big, 599, kNoZipCap);
  ASSERT_FALSE(entry);
  // The error reports the declared size and the cap it broke, here one byte apart.
  EXPECT_EQ(entry.error().get<v::ServerImportTooLarge>()->size, 600.0);
  EXPECT_EQ(entry.error().get<v::ServerImportTooLarge>()->cap, 599.0);
  auto total = prescan_server_archive(big, kNoZipCap, 1000);
  ASSERT_FALSE(total);
  // For the total cap the size is the sum of the entries, 600 + 600, not that of the entry that
  // went over.
  EXPECT_EQ(total.error().get<v::ServerImportTooLarge>()->size, 1200.0);

  const fs::path src = dir.path() / "src";
  write_file(src / "s", "secret");
  const fs::path enc = dir.path() / "enc.zip";
  ASSERT_EQ(std::system(("cd " + quoted(src) + " && zip -q -P pw " + quoted(enc) + " s").c_str()), 0);
  auto encrypted = prescan_server_archive(enc, kNoZipCap, kNoZipCap);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().get<v::ServerImportInvalidArchive>()->details,
            "entry 0: unsupported Zip archive: Password required to decrypt file");

  // A broken local header is found without inflating anything.
  const fs::path header = dir.path() / "header.zip";
  // Overwrites the signature of the only local header, at the start of the file. The central
  // directory stays intact, so the archive still opens and the damage shows only when the local
  // header is read.
  python_zip(header, "z.writestr('a', 'x')", "data[0:4] = b'XXXX'\n");
  auto bad = prescan_server_archive(header, kNoZipCap, kNoZipCap);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().tag(), "server_import_invalid_archive");

  auto missing = prescan_server_archive(dir.path() / "absent.zip", kNoZipCap, kNoZipCap);
  // A file that is not there is no verdict on an archive, so it keeps its own kind of error.
  EXPECT_EQ(missing.error().tag(), "io");
}

TEST(WorldZip, ServerBackupRestoreSwapsTheRuntimeOnlyWhenTheBackupCameOutWhole) {
  testing::TempDir dir;
  const auto id = *util::SafeName::from("srv");
  const fs::path server = dir.path() / "servers" / "srv";
  fs::create_directories(dir.path() / "instances");  // marks the data root
  write_file(server / "runtime" / "old.txt", "old");
  write_file(server / "new" / "server.properties", "new");
  fs::create_directories(server / "backups");
  // The archive's root is named world, so the restored file is expected under runtime/world and
  // not directly in runtime.
  ASSERT_TRUE(write_world_zip(server / "new", server / "backups" / "good.zip", "world"));
  write_file(server / "backups" / "bad.zip", "not a zip");

  // A backup is named by a bare file name; empty and dot names and those with a separator or a
  // colon are refused before any lookup. The error shows the placeholder <backup> in place of a
  // path.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "c:d"}) {
    auto refused = restore_server_backup_files(dir.path(), id, name, kNoZipCap, kNoZipCap);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().get<v::Io>()->path, "<backup>") << name;
    EXPECT_EQ(refused.error().get<v::Io>()->details, "invalid filename") << name;
  }
  // The link leads to a perfectly good backup, yet it must be answered just like a name that does
  // not exist.
  fs::create_symlink(server / "backups" / "good.zip", server / "backups" / "link.zip");
  for (const char* name : {"none.zip", "link.zip"}) {
    auto missing = restore_server_backup_files(dir.path(), id, name, kNoZipCap, kNoZipCap);
    ASSERT_FALSE(missing) << name;
    EXPECT_EQ(missing.error().get<v::Io>()->details, "backup not found") << name;
  }
  fs::remove(server / "backups" / "link.zip");

  auto corrupt = restore_server_backup_files(dir.path(), id, "bad.zip", kNoZipCap, kNoZipCap);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().get<v::Io>()->path, "<backup>") << corrupt.error().message();
  // The unpacking's BackupCorrupt is turned into an Io error, its details kept behind the prefix
  // "corrupt: ".
  EXPECT_TRUE(corrupt.error().get<v::Io>()->details.starts_with("corrupt: open: ")) << corrupt.error().message();
  EXPECT_EQ(read_file(server / "runtime" / "old.txt"), "old");

  ASSERT_TRUE(restore_server_backup_files(dir.path(), id, "good.zip", kNoZipCap, kNoZipCap));
  // The runtime is replaced as a whole, not merged: a file the backup lacks is gone.
  EXPECT_FALSE(fs::exists(server / "runtime" / "old.txt"));
  EXPECT_EQ(read_file(server / "runtime" / "world" / "server.properties"), "new");
  // The old runtime is deleted in the background; listing the folder before that ends could still
  // show it.
  platform::wait_for_background_removals();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(server)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"backups", "new", "runtime"}));
}

// Bytes deflate cannot shrink, and text it takes to a fraction.
std::string noise(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // A linear congruential step modulo 2^64, where unsigned overflow wraps by definition. The top
    // byte is used because the low bits of such a generator repeat after short periods. The same
    // seed gives the same bytes on every run.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = static_cast<char>(seed >> 56);
  }
  return out;
}
// Lines are added until there are at least n bytes, then the last one is cut to fit. The number
// cycles from 0 to 976, so lines repeat and compress well.
std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; out.size() < n; ++i) out += "stone deepslate palette " + std::to_string(i % 977) + "\n";
  out.resize(n);
  return out;
}

TEST(WorldZip, FastArchivesStoreWhatLooksRandomAndUnpackOnSeveralThreads) {
  testing::TempDir dir;
  const fs::path src = dir.path() / "src";
  // Small files are deflated ahead on workers, big ones as libzip streams them: both roads.
  const std::map<std::string, std::string> files = {
      {"big/noise.bin", noise((5u << 20) + 3, 1)}, {"big/text.txt", words(5u << 20)},
      {"a/b/noise.dat", noise(70000, 2)},          {"a/b/text.dat", words(70000)},
      {"a/empty", ""},                             {"top", "t"}};
  std::uint64_t raw = 0;
  for (const auto& [name, bytes] : files) {
    write_file(src / name, bytes);
    raw += bytes.size();
  }
  const fs::path zip = dir.path() / "fast.zip";
  {
    auto writer = util::ZipWriter::create(zip, true, util::ZipWriter::Level::Fast);
    ASSERT_TRUE(writer);
    // Only files are added, no folder entries, so the extraction has to make a, a/b and big by
    // itself.
    for (const auto& [name, bytes] : files) ASSERT_TRUE(writer->add_file(name, src / name)) << name;
    ASSERT_TRUE(writer->finish());
  }
  run("unzip -tq " + quoted(zip));
  // The noise is kept at its size (plus the stored blocks' headers), the text shrinks.
  const std::uint64_t noise_bytes = files.at("big/noise.bin").size() + files.at("a/b/noise.dat").size();
  EXPECT_GT(fs::file_size(zip), noise_bytes);
  // The noise is 5312883 bytes and the remaining files 5312881, so the archive must stay below
  // about 7.08 million bytes: the text has to shrink to under a third.
  EXPECT_LT(fs::file_size(zip), noise_bytes + (raw - noise_bytes) / 3);
  EXPECT_EQ(run("zipinfo " + quoted(zip)).find(" stor "), std::string::npos) << "every file deflated";

  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ExtractedTree written;
  ASSERT_TRUE(extract_zip_checked(zip, out, kNoZipCap, kNoZipCap, 4, &written));
  for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(out / name), bytes) << name;
  // Compared as a set, because nothing here depends on the order in which four threads list their
  // files.
  std::set<fs::path> listed(written.files.begin(), written.files.end());
  EXPECT_EQ(listed.size(), files.size());
  EXPECT_TRUE(listed.contains(out / "a" / "b" / "text.dat"));
  const std::set<fs::path> folders(written.folders.begin(), written.folders.end());
  // The destination itself counts as a written folder, although it existed before.
  EXPECT_EQ(folders, (std::set<fs::path>{out, out / "a", out / "a" / "b", out / "big"}));

  // Two entries of one name come out as the later one, as from one thread.
  const fs::path twice = dir.path() / "twice.zip";
  python_zip(twice, "import warnings\nwarnings.simplefilter('ignore')\n"
                    "[z.writestr('n%d' % i, 'x') for i in range(20)]\nz.writestr('a', 'first')\nz.writestr('a', 'second')");
  const fs::path again = dir.path() / "again";
  fs::create_directories(again);
  ASSERT_TRUE(extract_zip_checked(twice, again, kNoZipCap, kNoZipCap, 4));
  EXPECT_EQ(read_file(again / "a"), "second");
}

TEST(WorldZip, AFailedRestoreLeavesTheRuntimeAndNoStagingWhateverStepFailed) {
  testing::TempDir dir;
  const auto id = *util::SafeName::from("srv");
  const fs::path server = dir.path() / "servers" / "srv";
  fs::create_directories(dir.path() / "instances");
  write_file(server / "runtime" / "world" / "level.dat", "old level");
  write_file(server / "runtime" / "server.properties", "motd=old\n");
  // A snapshot of the whole runtime, compared after each failure, so a changed, missing or added
  // file would show.
  const auto before = test::tree(server / "runtime");
  // Many entries, some big, and the last one stored with one byte changed: the four threads are
  // well into the archive when its CRC fails.
  python_zip(server / "backups" / "late.zip",
             "[z.writestr('world/region/r.%d.mca' % i, ('chunk %d ' % i) * 40000) for i in range(12)]\n"
             "[z.writestr('config/c%d.toml' % i, 'k = %d\\n' % i) for i in range(200)]\n"
             "z.writestr('zz/last.dat', 'LATE-PAYLOAD-LATE', zipfile.ZIP_STORED)",
             "i = data.find(b'LATE-PAYLOAD'); data[i] = ord('X')\n");
  python_zip(server / "backups" / "good.zip", "z.writestr('world/level.dat', 'new level')");
  // Builds a step that fails with `what` as the error's path, so the test can tell which step's
  // error came back.
  const auto fails = [](const char* what) {
    return [what]() -> Result<void> { return error::fail(v::Io{.path = what, .details = "refused"}); };
  };
  const auto fine = [] { return Result<void>{}; };
  // In late.zip the last payload is stored, not deflated, so its text can be found in the raw
  // bytes and changed there; the entry stays readable and only its CRC disagrees.
  struct Case {
    const char* archive;
    std::function<Result<void>()> alongside, before_swap;
    std::string error;  // the path of the Io error, or its details
  } cases[] = {
      {"late.zip", fine, fine, "corrupt: read zz/last.dat: CRC error"},
      {"good.zip", fails("<alongside>"), fine, "<alongside>"},
      {"good.zip", fine, fails("<before swap>"), "<before swap>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    bool swapped_after = false;
    // Wraps the case's own step to record that it was reached, whether it then succeeds or fails.
    const RestoreSteps steps{.alongside = c.alongside, .before_swap = [&] {
                               swapped_after = true;
                               return c.before_swap();
                             }};
    auto got = restore_server_backup_files(dir.path(), id, c.archive, kNoZipCap, kNoZipCap, steps);
    ASSERT_FALSE(got);
    const auto* io = got.error().get<v::Io>();
    ASSERT_NE(io, nullptr) << got.error().message();
    // A failed unpacking is recognised by its details, since its path is the placeholder; a failed
    // step by the path it set.
    EXPECT_TRUE(io->path == c.error || io->details == c.error) << got.error().message();
    EXPECT_EQ(swapped_after, c.error == "<before swap>") << "the step before the swap runs only after all else";
    // Holds in the last case too, where the backup was completely unpacked and only the swap was
    // still to come.
    EXPECT_EQ(test::tree(server / "runtime"), before);
    platform::wait_for_background_removals();
    EXPECT_EQ(test::entry_names(server), (std::set<std::string>{"backups", "runtime"})) << "no staging stays";
  }
}

TEST(WorldZip, LeftoversOfRestoresArePutBackOrDeletedNeverThroughALink) {
  testing::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  write_file(outside / "keep.txt", "keep");
  struct Case {
    const char* label;
    bool runtime;
    std::vector<std::string> parked;  // ".runtime-old-" folders; "link" a link to `outside`
    // The runtime expected afterwards. It is not compared in the last case, which ends without a
    // runtime.
    std::map<std::string, std::string> after;
  } cases[] = {
      {"swapped, old not yet deleted", true, {"a"}, {{"now.txt", "now"}}},
      {"cut between the renames", false, {"a"}, {{"old-a.txt", "old"}}},
      {"an aside folder that is a link", true, {"link"}, {{"now.txt", "now"}}},
      {"two aside and no runtime: none is guessed, all stay", false, {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path server = dir.path() / "servers" / c.label;
    if (c.runtime) write_file(server / "runtime" / "now.txt", "now");
    for (const auto& p : c.parked) {
      const fs::path aside = server / (".runtime-old-" + p);
      fs::create_directories(server);
      // A link in place of an aside folder: the cleanup must remove the link itself and leave what
      // it points to.
      if (p == "link") fs::create_directory_symlink(outside, aside);
      else write_file(aside / ("old-" + p + ".txt"), "old");
    }
    // Half-unpacked staging, expected to go in all the cases, even where the aside folders are
    // kept.
    write_file(server / ".runtime-restore-x" / "half.txt", "half");
    // A leftover under another prefix belongs to other work and must survive the cleanup.
    write_file(server / ".tmp-import-y" / "other.txt", "not ours");
    clean_restore_leftovers(server);
    platform::wait_for_background_removals();
    // With a runtime present the aside folder is superfluous and deleted; with none and exactly
    // one aside, that one is renamed back, so old-a.txt turns up in runtime. Two candidates and no
    // runtime leave no clear choice, so both stay.
    if (c.runtime || c.parked.size() == 1) {
      EXPECT_EQ(test::tree(server / "runtime"), c.after);
      EXPECT_EQ(test::entry_names(server), (std::set<std::string>{".tmp-import-y", "runtime"}));
    } else {
      EXPECT_EQ(test::entry_names(server),
                (std::set<std::string>{".runtime-old-a", ".runtime-old-b", ".tmp-import-y"}));
    }
  }
  // Checked once all cases have run and the deletions are done, so it covers the one that planted
  // the link.
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
}

}  // namespace
}  // namespace quarnel::worlds
