/*
 * Checks the launch finders from the bottom up: tables for the text parsers, then the capped reads
 * and listings, then whole server folders built in a temporary directory. The Forge, Quilt and
 * Class-Path tests change their folder step by step and ask again, so the order of lines inside
 * them matters. The last test goes through build_server_command to show what the start makes of
 * the findings.
 */
#include "servers/running/launch_files.hpp"

#include <gtest/gtest.h>

#include "servers/running/runtime.hpp"
#include "support/temp_dir.hpp"
#include "util/zip_writer.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Writes a jar with nothing but a manifest. An ASSERT that fails here leaves this helper and not
// the calling test, which goes on but is marked as failed.
void write_jar(const fs::path& jar, const std::string& manifest) {
  fs::create_directories(jar.parent_path());
  auto zip = util::ZipWriter::create(jar, false);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->add_bytes("META-INF/MANIFEST.MF", manifest));
  ASSERT_TRUE(zip->finish());
}

TEST(ScriptComment, Table) {
  // The negative rows matter most: "remark" and "@remx" merely begin like a comment word, and in
  // "java # @x" the mark comes too late. The no-break space row needs the Unicode blank test, as
  // an ASCII one would stop at its first byte.
  const std::pair<const char*, bool> cases[] = {
      {"# java @x", true},         {"  REM java @x", true},  {"\t@Rem", true},
      {"rem", true},               {"::", true},             {":: label", true},
      {"remark java", false},      {"java # @x", false},     {"", false},
      {"   ", false},              {"@remx", false},         {"\xC2\xA0# after a no-break space", true},
  };
  for (const auto& [line, comment] : cases) EXPECT_EQ(is_script_comment(line), comment) << line;
}

TEST(ArgsFileToken, Table) {
  const std::string lib = "libraries/net/minecraftforge/forge";
  // The refused rows each break one rule: a dot folder, an empty version from the double slash, an
  // extra folder level, another file name, no "@", and the other loader's libraries.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"@libraries/net/minecraftforge/forge/1.20.1-47.2.0/win_args.txt", "1.20.1-47.2.0"},
      {"@libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt", "1.20.1-47.2.0"},
      {"\"@libraries\\net\\minecraftforge\\forge\\47.1\\win_args.txt\"", "47.1"},
      {"'@libraries/net/minecraftforge/forge/47.1/unix_args.txt'", "47.1"},
      {"@libraries/net/minecraftforge/forge/../unix_args.txt", std::nullopt},
      {"@libraries/net/minecraftforge/forge/./unix_args.txt", std::nullopt},
      {"@libraries/net/minecraftforge/forge//unix_args.txt", std::nullopt},
      {"@libraries/net/minecraftforge/forge/47.1/x/unix_args.txt", std::nullopt},
      {"@libraries/net/minecraftforge/forge/47.1/args.txt", std::nullopt},
      {"libraries/net/minecraftforge/forge/47.1/unix_args.txt", std::nullopt},
      {"@libraries/net/neoforged/neoforge/21.1/unix_args.txt", std::nullopt},
  };
  for (const auto& [token, version] : cases) EXPECT_EQ(args_file_version(token, lib), version) << token;
}

TEST(ManifestReader, Table) {
  // After each CRLF one space marks the fold. The second space before "libraries/b.jar" and
  // "librarie" is part of the value and separates the entries, while " s/c.jar" has just the mark
  // and completes the word.
  const std::string folded =
      "Manifest-Version: 1.0\r\nClass-Path: libraries/a.jar\r\n  libraries/b.jar\r\n  librarie"
      "\r\n s/c.jar\r\nmain-class : a.B\r\n\r\nLate: x\r\n";
  EXPECT_EQ(manifest_attribute(folded, "Class-Path"),
            "libraries/a.jar libraries/b.jar libraries/c.jar");
  EXPECT_EQ(manifest_attribute(folded, "Main-Class"), "a.B");
  EXPECT_EQ(manifest_attribute(folded, "Late"), std::nullopt);
  EXPECT_EQ(manifest_attribute(" Main-Class: lead.Cls\n", "Main-Class"), "lead.Cls");
  // The first match wins even with an empty value, so the later Main-Class is not used.
  EXPECT_EQ(manifest_attribute("Main-Class:\nMain-Class: later.C\n", "Main-Class"), "");
  EXPECT_EQ(manifest_attribute("no colon here\n", "no colon here"), std::nullopt);
}

TEST(PropertiesReader, Table) {
  // Each line has one purpose: two comment styles, blanks around key and value, a key that differs
  // in case, a second separator inside a value, and an empty value.
  const std::string text = "# serverJar=commented\n! also\n serverJar = a.jar \nserverjar=b\na:b=c\nempty=\n";
  EXPECT_EQ(properties_value(text, "serverJar"), "a.jar");
  EXPECT_EQ(properties_value(text, "a"), "b=c");
  // A key with nothing after it gives an empty string, which is not the same answer as a missing
  // key.
  EXPECT_EQ(properties_value(text, "empty"), "");
  EXPECT_EQ(properties_value(text, "missing"), std::nullopt);
}

TEST(FolderReaders, CapAbsentAndListings) {
  testing::TempDir dir;
  // A two-byte character cut by the limit becomes one replacement character.
  write_file(dir.path() / "big.txt", std::string(kServerTextCap - 1, 'a') + "\xC3\xA9" + "tail");
  // The letters fill all but one byte of the cap, so 0xC3 is the last byte read and 0xA9 stays
  // outside.
  const auto big = read_text_capped(dir.path() / "big.txt");
  ASSERT_TRUE(std::holds_alternative<std::string>(big));
  // Comparing the whole rest also shows that nothing of "tail" got in.
  EXPECT_EQ(std::get<std::string>(big).substr(kServerTextCap - 1), "\xEF\xBF\xBD");
  EXPECT_TRUE(std::holds_alternative<Absent>(read_text_capped(dir.path() / "none.txt")));
  // The file exists but is no zip, so the answer is a failure and not a missing entry.
  EXPECT_TRUE(std::holds_alternative<ReadFailed>(read_zip_entry_text(dir.path() / "big.txt", "x")));

  write_file(dir.path() / "Forge.JAR", "x");
  write_file(dir.path() / "server.jar", "x");
  fs::create_directories(dir.path() / "folder.jar");
  fs::create_symlink(dir.path() / "server.jar", dir.path() / "link.jar");
  const auto jars = list_jar_files(dir.path());
  // Byte order puts "F" before "s". The folder and the link also end in ".jar" but are left out.
  EXPECT_EQ(std::get<std::vector<std::string>>(jars), (std::vector<std::string>{"Forge.JAR", "server.jar"}));
  EXPECT_EQ(std::get<std::vector<std::string>>(list_subdirs(dir.path())),
            std::vector<std::string>{"folder.jar"});
  EXPECT_TRUE(std::get<std::vector<std::string>>(list_subdirs(dir.path() / "nowhere")).empty());
}

// The Forge and NeoForge launch finder over real folders.
class LaunchFinder : public ::testing::Test {
 protected:
  // Written out again instead of shared with the finder, so a changed folder there fails these
  // tests.
  const std::string forge = "libraries/net/minecraftforge/forge";
  const std::string neo = "libraries/net/neoforged/neoforge";
  // With unix_file false the version folder exists without a unix_args.txt, which the finder does
  // not accept. The content is not read by the finder.
  void args_file(const std::string& lib, const std::string& version, bool unix_file = true) {
    write_file(dir.path() / lib / version / (unix_file ? "unix_args.txt" : "win_args.txt"), "-cp x\n");
  }
  ForgeLaunch detect(bool neoforge = false) { return detect_server_kind(dir.path(), neoforge); }
  testing::TempDir dir;
};

TEST_F(LaunchFinder, ScriptsNameTheVersion) {
  // Both versions are installed, so reading the REM line or scanning the folder would make the
  // answer ambiguous.
  args_file(forge, "1.20.1-47.2.0");
  args_file(forge, "1.20.1-47.1.0");
  write_file(dir.path() / "run.bat",
             "@echo off\r\nREM java @" + forge + "/1.20.1-47.1.0/win_args.txt\r\njava @" + forge +
                 "/1.20.1-47.2.0/win_args.txt %*\r\n");
  // The script names win_args.txt, and the answer is still the unix_args.txt of that version.
  EXPECT_EQ(detect(), (ForgeLaunch{ForgeLaunch::ArgsFile{forge + "/1.20.1-47.2.0/unix_args.txt",
                                                         "1.20.1-47.2.0"}}));
}

TEST_F(LaunchFinder, TwoNamedVersionsAreAmbiguousWithoutScanning) {
  args_file(forge, "a");
  args_file(forge, "b");
  // No script names "c"; it would appear among the labels if the folder were scanned.
  args_file(forge, "c");
  write_file(dir.path() / "run.sh", "java @" + forge + "/b/unix_args.txt\n");
  write_file(dir.path() / "run.bat", "java \"@libraries\\net\\minecraftforge\\forge\\a\\win_args.txt\"\n");
  EXPECT_EQ(detect(), (ForgeLaunch{ForgeLaunch::Ambiguous{{forge + "/a", forge + "/b"}}}));
}

TEST_F(LaunchFinder, NamedVersionsWithoutArgsFilesFallBackToTheScan) {
  args_file(forge, "real");
  // This version is named by the script but has win_args.txt alone, so it fails first as a named
  // version and again in the scan, which leaves "real".
  args_file(forge, "windows-only", false);
  write_file(dir.path() / "run.sh", "java @" + forge + "/windows-only/unix_args.txt\n");
  EXPECT_EQ(detect(), (ForgeLaunch{ForgeLaunch::ArgsFile{forge + "/real/unix_args.txt", "real"}}));
}

TEST_F(LaunchFinder, ForgeServerJarsCountForForgeOnly) {
  write_jar(dir.path() / "forge-1.12.2.jar",
            "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.server.ServerMain\r\n\r\n");
  // A jar with some other Main-Class must not become a second candidate.
  write_jar(dir.path() / "other.jar", "Main-Class: net.minecraft.server.Main\r\n\r\n");
  EXPECT_EQ(detect(), (ForgeLaunch{ForgeLaunch::Jar{"forge-1.12.2.jar"}}));
  // The same folder asked about as NeoForge: top-level jars are not considered.
  EXPECT_EQ(detect(true), (ForgeLaunch{ForgeLaunch::NotFound{}}));
  args_file(forge, "47.2.0");
  // The jar now competes with an args file. Its label sorts first because "f" comes before "l".
  EXPECT_EQ(detect(), (ForgeLaunch{ForgeLaunch::Ambiguous{{"forge-1.12.2.jar", forge + "/47.2.0"}}}));
  args_file(neo, "21.1.1");
  // The Forge files are still there and do not disturb the NeoForge answer, which looks under its
  // own libraries.
  EXPECT_EQ(detect(true), (ForgeLaunch{ForgeLaunch::ArgsFile{neo + "/21.1.1/unix_args.txt", "21.1.1"}}));
}

TEST(QuiltLaunchJar, Choices) {
  testing::TempDir dir;
  const fs::path rt = dir.path();
  const auto spawn_failed = [](const Result<std::string>& r) {
    return !r && r.error().kind() == error::ErrorKind::ServerSpawnFailed;
  };
  // Neither jar exists yet, which is a failed spawn and not an Io error.
  EXPECT_TRUE(spawn_failed(quilt_launch_jar(rt)));
  // A folder of that name does not count; a server.jar that is no zip is an Io.
  fs::create_directories(rt / "quilt-server-launch.jar");
  write_file(rt / "server.jar", "not a zip");
  auto broken = quilt_launch_jar(rt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), error::ErrorKind::Io);
  EXPECT_NE(broken.error().message().find("the jar could not be read"), std::string::npos);
  // The class name is all lower case here: attribute names ignore case, but the value has to match
  // exactly.
  write_jar(rt / "server.jar",
            "Main-Class: org.quiltmc.loader.impl.launch.server.quiltserverlauncher\r\n\r\n");
  EXPECT_TRUE(spawn_failed(quilt_launch_jar(rt)));
  write_jar(rt / "server.jar", std::string("Main-Class: ") + std::string(kQuiltLauncherClass) + "\r\n\r\n");
  EXPECT_EQ(quilt_launch_jar(rt).value(), "server.jar");
  // The folder of that name has been in the way until now and must go before a file can take its
  // place.
  fs::remove(rt / "quilt-server-launch.jar");
  // Plain text, not a zip: the launcher's name is enough, and it wins over a server.jar that would
  // also do.
  write_file(rt / "quilt-server-launch.jar", "never opened");
  EXPECT_EQ(quilt_launch_jar(rt).value(), "quilt-server-launch.jar");
}

TEST(ClassPathEntries, Missing) {
  testing::TempDir dir;
  // Two blanks between the entries must not produce an empty entry.
  write_jar(dir.path() / "a.jar", "Class-Path: libs/here.jar  libs/gone.jar\r\n\r\n");
  write_file(dir.path() / "libs/here.jar", "x");
  EXPECT_EQ(missing_class_path_entries(dir.path(), "a.jar"), std::vector<std::string>{"libs/gone.jar"});
  // A value of blanks is trimmed to nothing and names no files.
  write_jar(dir.path() / "b.jar", "Class-Path:    \r\n\r\n");
  EXPECT_TRUE(missing_class_path_entries(dir.path(), "b.jar").empty());
  // A jar that is not there is reported under its own name.
  EXPECT_EQ(missing_class_path_entries(dir.path(), "none.jar"), std::vector<std::string>{"none.jar"});
}

// The start runs a Forge server jar only when what its Class-Path names is there.
TEST(ForgeStartCommand, ServerJarAndNothingFound) {
  testing::TempDir dir;
  records::ServerFile record{.id = "f", .name = "f", .mc_version = "1.12.2",
                             .loader = servers_runtime::ServerCore::Forge, .max_heap_mb = 512};
  // Builds the command anew at each call, so it answers for the folder as it stands after the
  // latest change.
  const auto details = [&] {
    auto args = build_server_command(record, dir.path());
    return args ? std::string("ok") : args.error().message();
  };
  EXPECT_NE(details().find("no installer args file under libraries/"), std::string::npos);
  write_jar(dir.path() / "forge.jar",
            "Main-Class: net.minecraftforge.fml.relauncher.ServerLaunchWrapper\r\n"
            "Class-Path: libraries/a.jar libraries/b.jar\r\n\r\n");
  write_file(dir.path() / "libraries/a.jar", "a");
  // a.jar was written just before, so the message names b.jar alone.
  EXPECT_EQ(details(), "server process spawn failed: forge.jar needs files that are missing: libraries/b.jar");
  write_file(dir.path() / "libraries/b.jar", "b");
  // The heap flag comes from max_heap_mb: 512 becomes "-Xmx512m".
  EXPECT_EQ(build_server_command(record, dir.path()).value(),
            (std::vector<std::string>{"-Xmx512m", "-jar", "forge.jar", "nogui"}));
}

}  // namespace
}  // namespace quarnel::servers
