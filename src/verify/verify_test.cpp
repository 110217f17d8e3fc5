// Verify and repair of an instance installed from the synthetic mirror.
#include <gtest/gtest.h>
#include <zip.h>

#include <mutex>

#include "instances/instance_file.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "process/game_registry.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "verify/install_profile.hpp"
#include "verify/repair.hpp"
#include "verify/scan.hpp"
#include "versions/java_hooks.hpp"
#include "versions/loaders.hpp"
#include "versions/manifest.hpp"
#include "versions/pipeline.hpp"
#include "versions/progress.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::verify {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Every test starts with a stored instance `inst` on 1.20.4, on top of the install harness with
// its folder, mirror and recorded events. Only the record is written: a test that needs the game
// files installs them itself.
class Verify : public ::testing::Test, protected versions::test::InstallHarness {
 protected:
  Verify() {
    instances::InstanceFile instance;
    instance.name = "Test";
    instance.mc_version = "1.20.4";
    EXPECT_TRUE(
        instances::write_instance_json(dir.path() / "instances/inst/instance.json", instance));
  }

  // Hashing events are left out because their number depends on the version's file count; what
  // stays, such as "repairing 0/1", shows the order of the steps.
  std::vector<std::string> verify_phases() {
    std::vector<std::string> out;
    for (const auto& p : payloads("verify-progress")) {
      if (p["phase"] != "hashing")
        out.push_back(fmt::format("{} {}/{}", p["phase"].get<std::string>(),
                                  p["files_done"].get<int>(), p["files_total"].get<int>()));
    }
    return out;
  }
};

// Covers the whole path of a check on intact files: the returned report, the summary in the
// instance's record and the events sent on the way.
TEST_F(Verify, AHealthyInstanceIsReportedByCategoryAndItsSummaryStored) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  auto report = verify_instance(app, "inst");
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_TRUE(report->healthy);
  std::vector<std::pair<std::string, std::uint32_t>> totals;
  for (const auto& c : report->categories)
    totals.emplace_back(std::string(util::to_token(c.category)), c.total);
  EXPECT_EQ(totals,
            (std::vector<std::pair<std::string, std::uint32_t>>{
                {"client", 1}, {"libraries", 3}, {"assets", 3}, {"jre", 1}, {"profile_json", 1}}));
  auto stored = instances::read_instance_json(dir.path() / "instances/inst/instance.json");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->integrity);
  EXPECT_TRUE(stored->integrity->healthy);
  EXPECT_EQ(stored->integrity->problem_count, 0u);
  EXPECT_EQ(stored->integrity->categories, report->categories);
  EXPECT_FALSE(stored->integrity->forge_installer);
  // Holds for a present time in milliseconds; a zero or a time in seconds, a thousand times
  // smaller, would fail.
  EXPECT_GT(stored->integrity->checked_unix_ms, 1.7e12);
  EXPECT_EQ(verify_phases(), (std::vector<std::string>{"manifest 0/1", "complete 1/1"}));
  // One hashing event per file, counting up, whichever thread finished it.
  std::vector<int> counts;
  for (const auto& p : payloads("verify-progress")) {
    if (p["phase"] != "hashing") continue;
    // One client jar, 3 libraries and 3 assets; the runtime and the version JSON are not hashed
    // and send no such event.
    EXPECT_EQ(p["files_total"], 7);
    counts.push_back(p["files_done"].get<int>());
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// The log configuration is planned with a URL but belongs to Assets, so repair does not download
// it singly; the full install it asks for has to restore it.
TEST_F(Verify, TheLogConfigurationCountsAmongTheAssetsAndRepairFetchesItAgain) {
  instances::InstanceFile instance;
  instance.name = "Old";
  instance.mc_version = "1.7.10";
  ASSERT_TRUE(instances::write_instance_json(dir.path() / "instances/old/instance.json", instance));
  ASSERT_TRUE(versions::install_version_files(app, "1.7.10", std::string("old")));
  const fs::path file = dir.path() / "assets/log_configs/client-1.7.xml";
  const std::string published = m.log_config["file"]["sha1"];
  // Falls back to an empty row, so a report without an Assets row fails the comparisons instead of
  // crashing.
  const auto assets_row = [](const VerifyReport& r) {
    for (const auto& c : r.categories)
      if (c.category == VerifyCategory::Assets) return c;
    return CategoryReport{};
  };
  auto report = verify_instance(app, "old");
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_TRUE(report->healthy);
  EXPECT_EQ(assets_row(*report).total, 4u) << "three objects and the configuration";

  write_file(file, "<Configuration/>");
  report = verify_instance(app, "old");
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_FALSE(report->healthy);
  ASSERT_EQ(report->problems.size(), 1u);
  EXPECT_EQ(report->problems[0],
            (ProblemArtifact{VerifyCategory::Assets, "log_configs/client-1.7.xml", published,
                             m.fixture().url(m.log_config_path), ArtifactStatus::Corrupt}));
  EXPECT_EQ(assets_row(*report).corrupt, 1u);

  auto repaired = repair_instance(app, "old");
  ASSERT_TRUE(repaired) << repaired.error().debug();
  EXPECT_TRUE(repaired->healthy);
  EXPECT_EQ(testing::sha1_hex(read_file(file)), published);
}

// An empty file still has a digest, while a folder and an absent path give none, so the scan can
// tell an empty file from a missing one.
TEST(HashFile, DigestsWholeFilesAndNothingForWhatCannotBeRead) {
  testing::TempDir tmp;
  // The extra 17 bytes keep the size off any power-of-two block, so the last read is a short one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, a prime, so neighbouring power-of-two blocks start at
  // different points of it and a lost or swapped block would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  write_file(tmp.path() / "big", big);  // larger than one read
  write_file(tmp.path() / "empty", "");
  fs::create_directories(tmp.path() / "folder");
  struct Row {
    std::string name;
    std::optional<std::string> digest;
  } rows[] = {
      {"big", network::hex_digest(network::DigestKind::Sha1, big)},
      {"empty", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"folder", std::nullopt},
      {"absent", std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(hash_file_sha1(tmp.path() / row.name), row.digest) << row.name;
}

// Problems and counts go by listed name, not by file on disk: one damaged object under two names
// gives two problems.
TEST_F(Verify, EachListedAssetNameCountsItsObjectsState) {
  const std::string lang = testing::sha1_hex(R"({"menu.play":"Play"})");
  const std::string icon = testing::sha1_hex("\x89PNG icon");  // listed under two names
  const fs::path objects = dir.path() / "assets/objects";
  auto object = [&](const std::string& h) { return objects / h.substr(0, 2) / h; };
  // The hash comes twice because an asset's file name and its expected digest are the same text.
  auto row_of = [](const std::string& h, const char* status) {
    return fmt::format("{}/{} {} {}", h.substr(0, 2), h, status, h);
  };
  struct Row {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> problems;  // rel_path status expected_sha, in name order
    std::vector<std::uint32_t> counts;  // total ok missing corrupt
  } rows[] = {
      {"one object missing",
       [&] { fs::remove(object(lang)); },
       {row_of(lang, "missing")},
       {3, 2, 1, 0}},
      {"a shared object corrupt",
       [&] { write_file(object(icon), "tampered"); },
       {row_of(icon, "corrupt"), row_of(icon, "corrupt")},
       {3, 1, 0, 2}},
      {"no objects folder",
       [&] { fs::remove_all(objects); },
       {row_of(icon, "missing"), row_of(icon, "missing"), row_of(lang, "missing")},
       {3, 0, 3, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Installing again for each row undoes the damage of the row before.
    ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
    row.damage();
    auto report = verify_instance(app, "inst");
    ASSERT_TRUE(report) << report.error().debug();
    std::vector<std::string> problems;
    for (const auto& p : report->problems) {
      EXPECT_EQ(p.category, VerifyCategory::Assets);
      problems.push_back(
          fmt::format("{} {} {}", p.rel_path, util::to_token(p.status), p.expected_sha));
    }
    EXPECT_EQ(problems, row.problems);
    // Index 2 relies on the fixed row order client, libraries, assets; `at` throws if the report
    // is cut short.
    const auto& a = report->categories.at(2);
    EXPECT_EQ(a.category, VerifyCategory::Assets);
    EXPECT_EQ((std::vector<std::uint32_t>{a.total, a.ok, a.missing, a.corrupt}), row.counts);
  }
}

// A library with a URL is a case repair handles without a full install, so exactly one file is
// downloaded and one problem counted as fixed.
TEST_F(Verify, ACorruptLibraryIsRepairedWithOneDownloadAndJournalled) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  const fs::path jar = dir.path() / "libraries/com/example/core/1.0/core-1.0.jar";
  write_file(jar, "tampered");
  auto found = verify_instance(app, "inst");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->problems.size(), 1u);
  EXPECT_EQ(found->problems[0].status, ArtifactStatus::Corrupt);
  EXPECT_EQ(found->problems[0].rel_path, "com/example/core/1.0/core-1.0.jar");
  // Drops the events of the check above, so what follows counts only those of the repair.
  clear();
  auto repaired = repair_instance(app, "inst");
  ASSERT_TRUE(repaired) << repaired.error().debug();
  EXPECT_TRUE(repaired->healthy);
  EXPECT_EQ(read_file(jar), m.core_jar);
  EXPECT_EQ(payloads("download-progress").size(), 1u);
  // First scan, the opening 0/1, 1/1 after the only download, second scan, and a closing 1/1. The
  // two "repairing 1/1" entries are thus different steps.
  EXPECT_EQ(verify_phases(), (std::vector<std::string>{
                                 "manifest 0/1", "complete 1/1", "repairing 0/1", "repairing 1/1",
                                 "manifest 0/1", "complete 1/1", "repairing 1/1"}));
  EXPECT_FALSE(repair_in_progress());
  // The journal is written in the background.
  std::vector<instances::journal::JournalEntry> entries;
  testing::wait_until([&] {
    auto read = instances::journal::journal_read(dir.path() / "instances/inst", 10);
    if (read) entries = *read;
    return !entries.empty();
  });
  ASSERT_EQ(entries.size(), 1u);
  const auto* content =
      std::get_if<instances::journal::JournalEvent::Content>(&entries[0].event.value);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->affected, 1.0);
}

// A library given only by name and repository URL has no digest in its record, so repair gets one
// from the `.sha1` file beside the jar. The rows cover a match, a difference and its absence; the
// last two must fail without leaving a jar behind.
TEST_F(Verify, ARepairedLibraryWithoutADigestIsCheckedAgainstItsPublishedSha1) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  const std::string base = m.fabric_base().substr(0, m.fabric_base().size() - 7) + "/unpub";
  const std::string body = "library code";
  struct Row {
    const char* name;
    std::optional<std::string> published;
    bool repaired;
    std::string error_tag;
  } rows[] = {
      {"published digest matches", testing::sha1_hex(body) + "  lib.jar\n", true, ""},
      {"published digest differs", std::string(40, 'a'), false, "hash_mismatch"},
      {"nothing published", std::nullopt, false, "network"},
  };
  const fs::path json_file = dir.path() / "versions/1.20.4/1.20.4.json";
  const json original = json::parse(read_file(json_file));
  // Each row gets its own artifact name (lib0, lib1, lib2), so a jar fetched for one row cannot
  // satisfy the next.
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string artifact = fmt::format("lib{}", n++);
    const std::string rel = fmt::format("t/unpub/{}/1/{}-1.jar", artifact, artifact);
    m.serve_file("/unpub/" + rel, body);
    // Without this file the request for the digest fails, and repair stops with a network error
    // before it asks for the jar.
    if (row.published) m.serve_file("/unpub/" + rel + ".sha1", *row.published);
    json doc = original;
    // Added to the original record, not to the previous row's, so each scan finds just this one
    // library missing.
    doc["libraries"].push_back({{"name", "t.unpub:" + artifact + ":1"}, {"url", base}});
    write_file(json_file, doc.dump());

    auto found = verify_instance(app, "inst");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->problems.size(), 1u);
    EXPECT_EQ(found->problems[0].rel_path, rel);
    EXPECT_EQ(found->problems[0].expected_sha, "");
    const fs::path record = dir.path() / "instances/inst/instance.json";
    const auto summary_before = instances::read_instance_json(record)->integrity;
    auto repaired = repair_instance(app, "inst");
    EXPECT_EQ(repaired.has_value(), row.repaired);
    EXPECT_FALSE(repair_in_progress());
    // A failed repair leaves the stored summary as the last successful check left it.
    const auto summary_after = instances::read_instance_json(record)->integrity;
    // The check above stored one problem. A successful repair stores none, so the summary changes;
    // a failed one returns before it stores anything.
    EXPECT_EQ(summary_after == summary_before, !row.repaired);
    if (!repaired) {
      EXPECT_EQ(repaired.error().tag(), row.error_tag);
    }
    EXPECT_EQ(fs::exists(dir.path() / "libraries" / rel), row.repaired);
  }
  write_file(json_file, original.dump());
}

// Puts refusals side by side: an unknown instance, a repair while the flag is held, and a problem
// path that leaves the libraries folder. A version that cannot be found is different: it gives an
// unhealthy report, not an error.
TEST_F(Verify, MissingVersionsBusyRepairsAndUnsafeProblemPathsAreRefused) {
  auto unknown = verify_instance(app, "nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().tag(), "instance_not_found");
  repair_in_progress() = true;
  auto busy = repair_instance(app, "inst");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().tag(), "instance_busy");
  // Cleared by hand because the refused call leaves the flag as it was; a repair makes its slot
  // only after winning the flag.
  repair_in_progress() = false;
  ProblemArtifact escaping{VerifyCategory::Libraries, "../../outside.jar", "", "http://x",
                           ArtifactStatus::Missing};
  EXPECT_FALSE(problem_artifact_path(app, escaping));

  instances::InstanceFile other;
  // The record is readable and names a version, so loading the id succeeds and the scan is the
  // step that finds the JSON unobtainable.
  other.mc_version = "7.7.7";
  ASSERT_TRUE(instances::write_instance_json(dir.path() / "instances/gone/instance.json", other));
  auto report = verify_instance(app, "gone");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->healthy);
  EXPECT_TRUE(report->manifest_recoverable);
  ASSERT_EQ(report->problems.size(), 1u);
  EXPECT_EQ(report->problems[0].rel_path, "7.7.7.json");
}

// Only the registry's running games block the commands; `someone-else` shows that the instance
// need not be the same one.
TEST_F(Verify, ARunningGameOfAnyInstanceBlocksBothCommandsAStartingOneDoesNot) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  auto& registry = process::games();
  struct Row {
    const char* name;
    bool running;
    bool starting;
    bool refused;
  } rows[] = {
      {"another instance's game runs", true, false, true},
      {"a game is only starting", false, true, false},
      {"nothing runs", false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.running) registry.add_running({"someone-else", "acct", 1, 0});
    if (row.starting) {
      ASSERT_TRUE(registry.begin_start("inst"));
    }
    // Both commands share one signature, so a pointer to each can go through the same checks.
    for (auto command : {&verify_instance, &repair_instance}) {
      auto r = command(app, "inst");
      // An outcome other than InstanceBusy counts as not refused, so the two allowed rows do not
      // depend on the rest of the command.
      EXPECT_EQ(!r && r.error().tag() == "instance_busy", row.refused);
    }
    EXPECT_FALSE(repair_in_progress());
    // Both entries are removed in every row, so no game state reaches the next one.
    registry.remove_running("someone-else");
    registry.end_start("inst");
  }
}

// Builds an archive with a single entry and returns its bytes. libzip reads `content` only when
// zip_close writes the archive, and the 0 leaves the buffer with the caller, so `content` must
// live until then and the file can be read back only after the close.
std::string zip_with(const std::string& name, const std::string& content) {
  testing::TempDir tmp;
  const auto path = tmp.path() / "installer.jar";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  zip_close(z);
  return read_file(path);
}

// Goes from raw jar bytes to planned outputs: where the profile is looked for, how damaged input
// is reported, and how data references in processor outputs are resolved.
TEST(InstallProfile, IsReadFromTheJarRootAndParsedStrictly) {
  EXPECT_EQ(read_install_profile(zip_with("data/install_profile.json", "{}")).error(),
            "install_profile.json not found in installer JAR");
  EXPECT_TRUE(read_install_profile("not a zip").error().starts_with("zip open: "));
  // A damaged jar that claims a huge profile is an error, not an allocation of that size.
  std::string huge = zip_with("install_profile.json", R"({"profile":"p"})");
  // Overwrites the uncompressed size in both places a ZIP keeps it: offset 22 of the local header
  // and offset 24 of the central directory entry. The bytes f0 ff ff 7f are little-endian for
  // 0x7ffffff0, 16 below 2 GiB.
  for (const auto& [signature, offset] :
       {std::pair{std::string("PK\x03\x04"), 22}, std::pair{std::string("PK\x01\x02"), 24}}) {
    const auto at = huge.find(signature);
    ASSERT_NE(at, std::string::npos);
    huge.replace(at + offset, 4, "\xf0\xff\xff\x7f");
  }
  auto claimed = read_install_profile(huge);
  ASSERT_FALSE(claimed);
  EXPECT_TRUE(claimed.error().starts_with("install_profile.json read: ")) << claimed.error();
  EXPECT_TRUE(read_install_profile(zip_with("install_profile.json", "{} x"))
                  .error()
                  .starts_with("install_profile.json parse: "));
  // The unknown field `extra` must be accepted. The first processor names both its output and its
  // digest through `data`; the second runs only on the server side and must add nothing.
  const std::string text = R"({"profile":"forge","version":"v","minecraft":"1.20.1","extra":1,
    "data":{"PATCHED":{"client":"[net.minecraftforge:forge:1.20.1-47.2.0:client]","server":"s"},
            "SHA":{"client":"'ABCDEF'","server":"s"}},
    "processors":[{"jar":"p","outputs":{"{PATCHED}":"{SHA}"}},
                  {"jar":"srv","sides":["server"],"outputs":{"x":"y"}}]})";
  auto profile = parse_install_profile_v2(text);
  ASSERT_TRUE(profile) << profile.error().debug();
  // The text has no `spec`, so the parser has to fill in 0.
  EXPECT_EQ(profile->spec.value, 0);
  auto outputs = forge_output_artifacts(*profile);
  ASSERT_TRUE(outputs) << outputs.error();
  // The patched jar is found twice, as a processor output and through PATCHED, but one entry per
  // path is kept, and it is the one with a digest.
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].rel_path,
            "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar");
  // 'ABCDEF' has lost its quotes and become lower case, the form in which file digests are
  // compared.
  EXPECT_EQ((*outputs)[0].expected_sha, "abcdef");
  auto missing = parse_install_profile_v2(R"({"profile":"p","version":"v"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(error::error_display(missing.error()).find("missing field `minecraft`"),
            std::string::npos);
  EXPECT_FALSE(
      parse_install_profile_v2(R"({"spec":1.5,"profile":"p","version":"v","minecraft":"m"})"));
}

// Shows which source decides a Forge file's digest. With a readable installer the processors'
// outputs replace the record's entries; without one the record's digests stand and the installer
// is listed as unchecked; launch wrapper builds use the record and need no installer.
TEST_F(Verify, ForgeOutputsAreCheckedAgainstTheCachedInstallersProfile) {
  instances::InstanceFile forge;
  forge.mc_version = "1.20.1";
  forge.loader = instances::LoaderKind::Forge;
  forge.loader_version = "47.2.0";
  ASSERT_TRUE(instances::write_instance_json(dir.path() / "instances/forge/instance.json", forge));
  auto id = versions::instance_version_id(forge);
  ASSERT_TRUE(id);
  const fs::path libs = dir.path() / "libraries";
  const std::string client_lib =
      "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar";
  const std::string shared = "com/example/shared/1/shared-1.jar";
  const std::string processed_sha = testing::sha1_hex("processed");
  // States a digest for the shared library that differs from the one in the version record below,
  // so the result shows which of the two was used. The patched jar is named without a digest.
  const std::string profile =
      json{{"profile", "forge"},
           {"version", "v"},
           {"minecraft", "1.20.1"},
           {"data",
            {{"PATCHED",
              {{"client", "[net.minecraftforge:forge:1.20.1-47.2.0:client]"}, {"server", ""}}},
             {"SHARED", {{"client", "[com.example:shared:1]"}, {"server", ""}}}}},
           {"processors", {{{"jar", "p"}, {"outputs", {{"{SHARED}", "'" + processed_sha + "'"}}}}}}}
          .dump();
  const std::string installer_label = "forge/installers/1.20.1-47.2.0.jar";
  const fs::path installer = dir.path() / installer_label;
  // The records written below have no client digest, so this jar passes with any content and stays
  // out of the problem lists.
  write_file(dir.path() / "versions/1.20.1/1.20.1.jar", "vanilla");

  struct Row {
    const char* name;
    std::string main_class;
    std::optional<std::string> installer;
    std::optional<std::string> client_lib_bytes;
    std::string shared_bytes;
    std::optional<ForgeInstallerGap> gap;
    std::vector<std::string> problems;     // rel_path status expected_sha
    std::vector<std::uint32_t> libraries;  // total ok missing built_differently
  } rows[] = {
      {"installer not saved",
       "cpw.Main",
       std::nullopt,
       "client built",
       "library",
       ForgeInstallerGap::NotSaved,
       {installer_label + " unchecked "},
       {2, 2, 0, 0}},
      {"installer not an archive",
       "cpw.Main",
       "not a zip",
       "client built",
       "library",
       ForgeInstallerGap::Unreadable,
       {installer_label + " unchecked "},
       {2, 2, 0, 0}},
      {"processor output differs, patched jar present",
       "cpw.Main",
       zip_with("install_profile.json", profile),
       "anything",
       "library",
       std::nullopt,
       {shared + " built_differently " + processed_sha},
       {2, 1, 0, 1}},
      {"patched jar absent",
       "cpw.Main",
       zip_with("install_profile.json", profile),
       std::nullopt,
       "processed",
       std::nullopt,
       {client_lib + " missing "},
       {2, 1, 1, 0}},
      {"launch wrapper builds have no processors",
       "net.minecraft.launchwrapper.Launch",
       std::nullopt,
       "rebuilt",
       "library",
       std::nullopt,
       {client_lib + " built_differently " + testing::sha1_hex("client built")},
       {2, 1, 0, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const json doc = {{"id", *id},
                      {"mainClass", row.main_class},
                      {"libraries",
                       {{{"name", "net.minecraftforge:forge:1.20.1-47.2.0:client"},
                         {"downloads",
                          {{"artifact",
                            {{"path", client_lib},
                             {"url", ""},
                             {"sha1", testing::sha1_hex("client built")},
                             {"size", 1}}}}}},
                        {{"name", "com.example:shared:1"},
                         {"downloads",
                          {{"artifact",
                            {{"path", shared},
                             {"url", "http://127.0.0.1:9/shared.jar"},
                             {"sha1", testing::sha1_hex("library")},
                             {"size", 1}}}}}}}}};
    write_file(dir.path() / "versions" / *id / (*id + ".json"), doc.dump());
    // Files of the row before are taken away first; a row without a value then really runs without
    // that file.
    fs::remove(installer);
    if (row.installer) write_file(installer, *row.installer);
    fs::remove(libs / client_lib);
    if (row.client_lib_bytes) write_file(libs / client_lib, *row.client_lib_bytes);
    write_file(libs / shared, row.shared_bytes);
    clear();

    auto report = verify_instance(app, "forge");
    ASSERT_TRUE(report) << report.error().debug();
    EXPECT_EQ(report->forge_installer, row.gap);
    EXPECT_FALSE(report->healthy);
    std::vector<std::string> problems;
    for (const auto& p : report->problems) {
      problems.push_back(
          fmt::format("{} {} {}", p.rel_path, util::to_token(p.status), p.expected_sha));
      // Processor outputs and the installer have no URL, and the record's empty one for the client
      // library counts as none.
      EXPECT_FALSE(p.url);
    }
    EXPECT_EQ(problems, row.problems);
    const auto& l = report->categories.at(1);
    EXPECT_EQ(l.category, VerifyCategory::Libraries);
    EXPECT_EQ((std::vector<std::uint32_t>{l.total, l.ok, l.missing, l.built_differently}),
              row.libraries);
    const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.starts_with("verify: Forge installer " + installer.string() +
                              " unusable: zip open: ");
    });
    EXPECT_EQ(logged, row.installer == "not a zip");
  }
}

// Covers the choice the scan makes before it looks for the runtime. When the check does not apply,
// the report has neither a runtime row nor a runtime problem.
TEST_F(Verify, TheManagedRuntimeIsCheckedOnlyWhenTheInstanceWouldUseIt) {
  using Defaults = tl::expected<std::vector<versions::JavaDefaultRow>, std::string>;
  enum class Choice { None, Custom, Bundled, NoRecord };
  struct Row {
    const char* name;
    Choice choice;
    Defaults defaults;
    std::string version;
    std::optional<std::string> jre_problem;  // none: no jre category at all
  } rows[] = {
      {"custom java", Choice::Custom, Defaults{}, "1.20.4", std::nullopt},
      {"bundled", Choice::Bundled, Defaults{{{17, "/j17"}}}, "1.20.4", "java-runtime-gamma/bin"},
      {"settings name the major", Choice::None, Defaults{{{17, "/j17"}}}, "1.20.4", std::nullopt},
      {"settings name another major", Choice::None, Defaults{{{17, "/j17"}}}, "1.5.2",
       "jre-legacy/bin"},
      {"no javaVersion needs 8", Choice::None, Defaults{{{8, "/j8"}}}, "1.5.2", std::nullopt},
      {"settings unreadable", Choice::None, tl::unexpected(std::string("bad")), "1.20.4",
       "java-runtime-gamma/bin"},
      {"record unreadable", Choice::NoRecord, Defaults{{{17, "/j17"}}}, "1.20.4",
       "java-runtime-gamma/bin"},
  };
  // A copy of the current hooks, so loading the instance's record still works as usual and only
  // two of them are replaced.
  versions::JavaHooks hooks = versions::java_hooks();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    instances::InstanceFile instance;
    instance.mc_version = row.version;
    if (row.choice == Choice::Custom)
      instance.java = instances::JavaChoice{instances::JavaChoice::Custom{"/x"}};
    if (row.choice == Choice::Bundled)
      instance.java = instances::JavaChoice{instances::JavaChoice::Bundled{}};
    const fs::path record = dir.path() / "instances/jre/instance.json";
    fs::remove(record);
    if (row.choice != Choice::NoRecord) {
      ASSERT_TRUE(instances::write_instance_json(record, instance));
    }
    hooks.read_defaults = [&row](core::App&) { return row.defaults; };
    // Never present, so a problem appears exactly when the scan asks for the runtime.
    hooks.runtime_present = [](core::App&, const std::string&) { return false; };
    const auto previous = versions::replace_java_hooks(hooks);
    // The scan is called directly because verify_instance would stop at the row without a record.
    auto report = verify_scan(app, "jre", row.version);
    // Put back before the first ASSERT that follows, which leaves the test on failure and would
    // otherwise keep hooks that refer to this loop's `row`.
    versions::replace_java_hooks(previous);
    ASSERT_TRUE(report) << report.error().debug();
    const bool listed =
        std::any_of(report->categories.begin(), report->categories.end(),
                    [](const auto& c) { return c.category == VerifyCategory::Jre; });
    EXPECT_EQ(listed, row.jre_problem.has_value());
    std::optional<std::string> problem;
    for (const auto& p : report->problems)
      if (p.category == VerifyCategory::Jre) problem = p.rel_path;
    EXPECT_EQ(problem, row.jre_problem);
  }
}

// Records the events of a repair as a short trace to prove the order: single downloads, then the
// install when something is left, then the second scan. An intact instance sends no repair event.
TEST_F(Verify, RepairDownloadsSingleFilesFirstAndLeavesTheRestToTheFullInstall) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  const fs::path root = dir.path();
  const std::string lang_hash = testing::sha1_hex(R"({"menu.play":"Play"})");
  const fs::path lang = root / "assets/objects" / lang_hash.substr(0, 2) / lang_hash;
  const fs::path core = root / "libraries/com/example/core/1.0/core-1.0.jar";
  const std::vector<std::string> rescan = {"install", "manifest 0/1", "complete 1/1",
                                           "repairing 1/1"};
  auto with_rescan = [&](std::vector<std::string> head) {
    head.insert(head.end(), rescan.begin(), rescan.end());
    return head;
  };
  struct Row {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> trace;
  } rows[] = {
      {"healthy", [] {}, {"manifest 0/1", "complete 1/1"}},
      {"an asset object missing", [&] { fs::remove(lang); },
       with_rescan({"manifest 0/1", "complete 1/1", "repairing 0/1"})},
      {"the asset index unparseable", [&] { write_file(root / "assets/indexes/12.json", "{}"); },
       with_rescan({"manifest 0/1", "complete 1/1", "repairing 0/1"})},
      {"a corrupt library and a missing asset",
       [&] {
         write_file(core, "tampered");
         fs::remove(lang);
       },
       with_rescan({"manifest 0/1", "complete 1/1", "repairing 0/1", "download core-1.0.jar",
                    "repairing 1/1"})},
  };
  // All rows use the same installed files; each repair has to leave them whole for the next row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.damage();
    clear();
    auto report = repair_instance(app, "inst");
    ASSERT_TRUE(report) << report.error().debug();
    EXPECT_TRUE(report->healthy);
    std::vector<std::string> trace;
    // Events can come from other threads, so the list is read under the harness's lock.
    std::lock_guard lock(mutex);
    for (const auto& e : events) {
      if (e.event == "install-progress") {
        // Install events in a row become one entry, as their number does not matter here.
        if (trace.empty() || trace.back() != "install") trace.push_back("install");
      } else if (e.event == "download-progress") {
        // Downloads made by the install are part of it, so only those before it get an entry of
        // their own.
        if (trace.empty() || trace.back() == "install") continue;
        const std::string url = e.payload["url"];
        const std::string name = "download " + url.substr(url.rfind('/') + 1);
        if (trace.back() != name) trace.push_back(name);
      } else if (e.event == "verify-progress" && e.payload["phase"] != "hashing") {
        trace.push_back(fmt::format("{} {}/{}", e.payload["phase"].get<std::string>(),
                                    e.payload["files_done"].get<int>(),
                                    e.payload["files_total"].get<int>()));
      }
    }
    EXPECT_EQ(trace, row.trace);
  }
}

}  // namespace
}  // namespace quarnel::verify
