// update-check.json: its exact bytes, and every way a stored file can be unusable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diag/log_capture.hpp"
#include "mods/updates/store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::updates {
namespace {

namespace fs = std::filesystem;
using State = ModUpdateState;

// Binary mode keeps line ends as they are, since the tests compare exact bytes.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next load.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Only the state and the version number vary; the other values are fixed because the expected text
// below spells them out.
ModUpdateCheck row(State state, std::optional<std::string> number = std::nullopt) {
  return ModUpdateCheck{"ABCD", "Sodium", ModSource::Modrinth, "AANobbMI", "v1", std::move(number),
                        std::move(state)};
}

// Most fields get a value of their own so that the round trip would notice one being lost. The
// dependency list stays empty on purpose of the "deps" check below.
ModVersion target() {
  ModVersion v;
  v.project_id = "AANobbMI";
  v.version_id = "v2";
  v.name = "Sodium 2";
  v.version_number = "2.0";
  v.mc_versions = {"1.20.1"};
  v.loaders = {instances::LoaderKind::Fabric};
  v.primary_file = {"sodium.jar", "https://cdn.modrinth.com/s.jar", "ef01", 3, true, std::nullopt};
  return v;
}

// Each test gets a fresh folder and log capture. The instance folder itself is not created, so a
// test starts with nothing stored. Tests that count log lines may open a second capture of their
// own.
class Stored : public ::testing::Test {
 protected:
  fs::path inst() const { return dir_.path() / "inst"; }
  fs::path file() const { return update_check_path(inst()); }
  std::vector<std::string> lines() const { return log_.lines(); }
  testing::TempDir dir_;
  diag::LogCapture log_;
};

// Pins the layout and then reads the file back. Its rows cover three of the states; up_to_date is
// read in the test of lenient input.
TEST_F(Stored, TheFileIsIndentedWithEveryKeyAndReadsBack) {
  const StoredUpdateCheck check{1700000000,
                                {row(State{State::Unknown{}}),
                                 row(State{State::CheckFailed{"no key"}}, "0.5"),
                                 row(State{State::UpdateAvailable{target()}}, "1.0")}};
  save_update_check(inst(), check);
  const std::string text = read(file());
  // This row has no version number, which must appear as null instead of the key being left out.
  // The trailing comma shows that another row follows.
  const std::string first_row =
      "    {\n"
      "      \"sha1\": \"ABCD\",\n"
      "      \"name\": \"Sodium\",\n"
      "      \"source\": \"modrinth\",\n"
      "      \"project_id\": \"AANobbMI\",\n"
      "      \"current_version_id\": \"v1\",\n"
      "      \"current_version_number\": null,\n"
      "      \"state\": {\n"
      "        \"kind\": \"unknown\"\n"
      "      }\n"
      "    },\n";
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"checked_at_secs\": 1700000000,\n"
                               "  \"results\": [\n" + first_row))
      << text;
  EXPECT_NE(text.find("      \"state\": {\n        \"kind\": \"check_failed\",\n"
                      "        \"reason\": \"no key\"\n      }\n"),
            std::string::npos);
  EXPECT_NE(text.find("        \"kind\": \"update_available\",\n        \"target\": {\n"
                      "          \"source\": \"modrinth\",\n"),
            std::string::npos);
  // An empty list inside the target is written as well, not skipped.
  EXPECT_NE(text.find("\"deps\": [],"), std::string::npos);
  EXPECT_TRUE(text.ends_with("    }\n  ]\n}")) << "no line break after the last brace";
  // Compares the whole value, so the nested target and the failure reason must survive the trip
  // too.
  EXPECT_EQ(load_update_check(inst()), check);
  EXPECT_TRUE(lines().empty());
  // The temporary file sits in this same folder during a save, so a leftover would show up here.
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    EXPECT_EQ(e.path().filename(), "update-check.json") << "a temporary file stayed";
}

// A check that found no rows must stay distinct from no check at all, which loads as std::nullopt.
TEST_F(Stored, NoRowsIsAnEmptyArrayNotNothing) {
  save_update_check(inst(), StoredUpdateCheck{5, {}});
  EXPECT_EQ(read(file()), "{\n  \"version\": 1,\n  \"checked_at_secs\": 5,\n  \"results\": []\n}");
  const auto back = load_update_check(inst());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->results.empty());
}

// Covers both ways to have nothing stored: first the folder is missing, then the folder is there
// without the file.
TEST_F(Stored, MissingFileOrFolderIsSilent) {
  EXPECT_EQ(load_update_check(inst()), std::nullopt);
  fs::create_directories(file().parent_path());
  EXPECT_EQ(load_update_check(inst()), std::nullopt);
  EXPECT_TRUE(lines().empty());
}

// Each unusable file must give no result, exactly one log line and an unchanged file, so a failed
// load destroys nothing.
TEST_F(Stored, EveryUnusableFileIsLoggedAndReadsAsNone) {
  const std::string path = file().string();
  // A valid row up to its state, which each case appends. The missing current_version_number is
  // allowed, so the state alone makes the row fail.
  const std::string good_row =
      R"({"sha1":"a","name":"n","source":"modrinth","project_id":"p","current_version_id":"v",)";
  struct Case {
    const char* what;
    std::string text;
    // Lines that stop after "): " leave the decoder's wording open; the longer ones pin it.
    std::string line;  // the log line's start
  };
  // The time 4294967296 is one more than a u32 holds and must be refused, not wrapped to 0. A
  // repeated key is an error too, even when both values agree.
  const std::vector<Case> cases = {
      {"not JSON", "{", "mods: stored update check corrupt (" + path + "): "},
      {"no version", R"({"checked_at_secs":1,"results":[]})",
       "mods: stored update check corrupt (" + path + "): parse: missing field `version`"},
      {"negative time", R"({"version":1,"checked_at_secs":-1,"results":[]})",
       "mods: stored update check corrupt (" + path + "): "},
      {"time past u32", R"({"version":1,"checked_at_secs":4294967296,"results":[]})",
       "mods: stored update check corrupt (" + path + "): "},
      {"key twice", R"({"version":1,"version":1,"checked_at_secs":1,"results":[]})",
       "mods: stored update check corrupt (" + path + "): parse: duplicate field `version`"},
      {"text after the object", R"({"version":1,"checked_at_secs":1,"results":[]} x)",
       "mods: stored update check corrupt (" + path + "): "},
      {"update without target",
       R"({"version":1,"checked_at_secs":1,"results":[)" + good_row +
           R"("state":{"kind":"update_available"}}]})",
       "mods: stored update check corrupt (" + path + "): parse: missing field `target`"},
      {"failure without reason",
       R"({"version":1,"checked_at_secs":1,"results":[)" + good_row + R"("state":{"kind":"check_failed"}}]})",
       "mods: stored update check corrupt (" + path + "): parse: missing field `reason`"},
      {"variant name instead of tag",
       R"({"version":1,"checked_at_secs":1,"results":[)" + good_row + R"("state":{"kind":"UpToDate"}}]})",
       "mods: stored update check corrupt (" + path + "): parse: unknown variant `UpToDate`"},
      {"unknown catalogue",
       R"({"version":1,"checked_at_secs":1,"results":[{"sha1":"a","name":"n","source":"github",)"
       R"("project_id":"p","current_version_id":"v","state":{"kind":"unknown"}}]})",
       "mods: stored update check corrupt (" + path + "): "},
      {"another format version", R"({"version":2,"checked_at_secs":1,"results":[]})",
       "mods: stored update check has version 2 (" + path + ") \u2014 ignored"},
  };
  for (const auto& c : cases) {
    write(file(), c.text);
    // A new capture for each case keeps the count at one line, free of the lines from earlier
    // cases.
    diag::LogCapture log;
    EXPECT_EQ(load_update_check(inst()), std::nullopt) << c.what;
    // Stops the test when the count is wrong, because the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1u) << c.what;
    EXPECT_TRUE(log.lines()[0].starts_with(c.line)) << c.what << ": " << log.lines()[0];
    EXPECT_EQ(read(file()), c.text) << c.what << ": the file stays";
  }

  // The last way to be unusable is a folder at the file's path. The read itself fails there with
  // something other than a missing file, so the log says unreadable, not corrupt. The file of the
  // last case has to go first.
  fs::remove(file());
  fs::create_directories(file() / "inside");
  diag::LogCapture log;
  EXPECT_EQ(load_update_check(inst()), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("mods: stored update check unreadable (" + path + "): "))
      << log.lines()[0];
}

// Unknown keys are ignored, at the top and inside a state: the target of 0 under up_to_date is
// never decoded as a build. Keys may come in another order, with version last. A missing version
// number reads the same as null, and 4294967295 is the largest time accepted.
TEST_F(Stored, LenientWhereTheFormatAllows) {
  write(file(), R"({"extra":[1],"results":[{"state":{"kind":"unknown","reason":"dropped"},)"
                R"("sha1":"a","name":"n","source":"curseforge","project_id":"7","current_version_id":"9"},)"
                R"({"sha1":"b","name":"m","source":"modrinth","project_id":"p","current_version_id":"v",)"
                R"("current_version_number":null,"state":{"kind":"up_to_date","target":0}}],)"
                R"("checked_at_secs":4294967295,"version":1})");
  const auto back = load_update_check(inst());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->checked_at_secs, 4294967295u);
  ASSERT_EQ(back->results.size(), 2u);
  EXPECT_EQ(back->results[0].state, State{State::Unknown{}});
  EXPECT_EQ(back->results[0].current_version_number, std::nullopt);
  EXPECT_EQ(back->results[1].state, State{State::UpToDate{}});
}

// The temporary file can be written, but it cannot take the place of a folder. The save must then
// clean up after itself, log once and leave what stood there.
TEST_F(Stored, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  fs::create_directories(file() / "held");  // the rename cannot replace a folder
  diag::LogCapture log;
  save_update_check(inst(), StoredUpdateCheck{2, {row(State{State::Unknown{}})}});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("mods: update check save failed (" + file().string() + "): "))
      << log.lines()[0];
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"update-check.json"}));
  EXPECT_TRUE(fs::is_directory(file() / "held"));
}

// A plain file stands where the folder belongs, so the save ends at creating the folder, before
// any text is built. The log still names the update-check file, not the folder.
TEST_F(Stored, AFolderThatCannotBeMadeIsLogged) {
  write(inst() / "quarnel", "a file where the folder goes");
  diag::LogCapture log;
  save_update_check(inst(), StoredUpdateCheck{1, {}});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("mods: update check save failed (" + file().string() + "): "));
}

// Times before 1970 become 0 and times past the u32 range stay at its maximum, while 4294967295
// itself passes unchanged. Parts of a second are dropped.
TEST(CheckedAt, SecondsSaturateAtBothEnds) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  EXPECT_EQ(checked_at_secs(system_clock::time_point(seconds(-5))), 0u);
  EXPECT_EQ(checked_at_secs(system_clock::time_point(std::chrono::milliseconds(-1))), 0u);
  EXPECT_EQ(checked_at_secs(system_clock::time_point(std::chrono::milliseconds(1999))), 1u);
  EXPECT_EQ(checked_at_secs(system_clock::time_point(seconds(4294967295LL))), 4294967295u);
  // Uses 100 seconds past the range because a wrapping cast would give 99 or 100, a believable
  // small time, instead of the maximum.
  EXPECT_EQ(checked_at_secs(system_clock::time_point(seconds(4294967296LL + 100))), 4294967295u);
}

}  // namespace
}  // namespace quarnel::mods::updates
