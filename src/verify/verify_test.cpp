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
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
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

class Verify : public ::testing::Test, protected versions::test::InstallHarness {
 protected:
  Verify() {
    instances::InstanceFile instance;
    instance.name = "Test";
    instance.mc_version = "1.20.4";
    EXPECT_TRUE(
        instances::write_instance_json(dir.path() / "instances/inst/instance.json", instance));
  }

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
  EXPECT_GT(stored->integrity->checked_unix_ms, 1.7e12);
  EXPECT_EQ(verify_phases(), (std::vector<std::string>{"manifest 0/1", "complete 1/1"}));
  // One hashing event per file, counting up, whichever thread finished it.
  std::vector<int> counts;
  for (const auto& p : payloads("verify-progress")) {
    if (p["phase"] != "hashing") continue;
    EXPECT_EQ(p["files_total"], 7);
    counts.push_back(p["files_done"].get<int>());
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(HashFile, DigestsWholeFilesAndNothingForWhatCannotBeRead) {
  testing::TempDir tmp;
  std::string big(3 * 1024 * 1024 + 17, '\0');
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

TEST_F(Verify, ACorruptLibraryIsRepairedWithOneDownloadAndJournalled) {
  ASSERT_TRUE(versions::install_version_files(app, "1.20.4", std::nullopt));
  const fs::path jar = dir.path() / "libraries/com/example/core/1.0/core-1.0.jar";
  write_file(jar, "tampered");
  auto found = verify_instance(app, "inst");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->problems.size(), 1u);
  EXPECT_EQ(found->problems[0].status, ArtifactStatus::Corrupt);
  EXPECT_EQ(found->problems[0].rel_path, "com/example/core/1.0/core-1.0.jar");
  clear();
  auto repaired = repair_instance(app, "inst");
  ASSERT_TRUE(repaired) << repaired.error().debug();
  EXPECT_TRUE(repaired->healthy);
  EXPECT_EQ(read_file(jar), m.core_jar);
  EXPECT_EQ(payloads("download-progress").size(), 1u);
  EXPECT_EQ(verify_phases(), (std::vector<std::string>{
                                 "manifest 0/1", "complete 1/1", "repairing 0/1", "repairing 1/1",
                                 "manifest 0/1", "complete 1/1", "repairing 1/1"}));
  EXPECT_FALSE(repair_in_progress());
  // The journal is written in the background.
  std::vector<instances::journal::JournalEntry> entries;
  for (int i = 0; i < 100 && entries.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto read = instances::journal::journal_read(dir.path() / "instances/inst", 10);
    if (read) entries = *read;
  }
  ASSERT_EQ(entries.size(), 1u);
  const auto* content =
      std::get_if<instances::journal::JournalEvent::Content>(&entries[0].event.value);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->affected, 1.0);
}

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
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string artifact = fmt::format("lib{}", n++);
    const std::string rel = fmt::format("t/unpub/{}/1/{}-1.jar", artifact, artifact);
    m.serve_file("/unpub/" + rel, body);
    if (row.published) m.serve_file("/unpub/" + rel + ".sha1", *row.published);
    json doc = original;
    doc["libraries"].push_back({{"name", "t.unpub:" + artifact + ":1"}, {"url", base}});
    write_file(json_file, doc.dump());

    auto found = verify_instance(app, "inst");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->problems.size(), 1u);
    EXPECT_EQ(found->problems[0].rel_path, rel);
    EXPECT_EQ(found->problems[0].expected_sha, "");
    auto repaired = repair_instance(app, "inst");
    EXPECT_EQ(repaired.has_value(), row.repaired);
    if (!repaired) {
      EXPECT_EQ(repaired.error().tag(), row.error_tag);
    }
    EXPECT_EQ(fs::exists(dir.path() / "libraries" / rel), row.repaired);
  }
  write_file(json_file, original.dump());
}

TEST_F(Verify, MissingVersionsBusyRepairsAndUnsafeProblemPathsAreRefused) {
  auto unknown = verify_instance(app, "nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().tag(), "instance_not_found");
  repair_in_progress() = true;
  auto busy = repair_instance(app, "inst");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().tag(), "instance_busy");
  repair_in_progress() = false;
  ProblemArtifact escaping{VerifyCategory::Libraries, "../../outside.jar", "", "http://x",
                           ArtifactStatus::Missing};
  EXPECT_FALSE(problem_artifact_path(app, escaping));

  instances::InstanceFile other;
  other.mc_version = "7.7.7";
  ASSERT_TRUE(instances::write_instance_json(dir.path() / "instances/gone/instance.json", other));
  auto report = verify_instance(app, "gone");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->healthy);
  EXPECT_TRUE(report->manifest_recoverable);
  ASSERT_EQ(report->problems.size(), 1u);
  EXPECT_EQ(report->problems[0].rel_path, "7.7.7.json");
}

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

TEST(InstallProfile, IsReadFromTheJarRootAndParsedStrictly) {
  EXPECT_EQ(read_install_profile(zip_with("data/install_profile.json", "{}")).error(),
            "install_profile.json not found in installer JAR");
  EXPECT_TRUE(read_install_profile("not a zip").error().starts_with("zip open: "));
  EXPECT_TRUE(read_install_profile(zip_with("install_profile.json", "{} x"))
                  .error()
                  .starts_with("install_profile.json parse: "));
  const std::string text = R"({"profile":"forge","version":"v","minecraft":"1.20.1","extra":1,
    "data":{"PATCHED":{"client":"[net.minecraftforge:forge:1.20.1-47.2.0:client]","server":"s"},
            "SHA":{"client":"'ABCDEF'","server":"s"}},
    "processors":[{"jar":"p","outputs":{"{PATCHED}":"{SHA}"}},
                  {"jar":"srv","sides":["server"],"outputs":{"x":"y"}}]})";
  auto profile = parse_install_profile_v2(text);
  ASSERT_TRUE(profile) << profile.error().debug();
  EXPECT_EQ(profile->spec.value, 0);
  auto outputs = forge_output_artifacts(*profile);
  ASSERT_TRUE(outputs) << outputs.error();
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].rel_path,
            "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar");
  EXPECT_EQ((*outputs)[0].expected_sha, "abcdef");
  auto missing = parse_install_profile_v2(R"({"profile":"p","version":"v"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(error::error_display(missing.error()).find("missing field `minecraft`"),
            std::string::npos);
  EXPECT_FALSE(
      parse_install_profile_v2(R"({"spec":1.5,"profile":"p","version":"v","minecraft":"m"})"));
}

}  // namespace
}  // namespace quarnel::verify
