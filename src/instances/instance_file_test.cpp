#include "instances/instance_file.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace quarnel::instances {
namespace {

namespace fs = std::filesystem;

const error::variants::Io& io_of(const Error& e) {
  const auto* io = e.get<error::variants::Io>();
  if (!io) throw std::runtime_error("not an Io error: " + e.debug());
  return *io;
}

InstanceFile minimal() {
  InstanceFile r;
  r.id = "alpha";
  r.name = "Alpha";
  r.mc_version = "1.20.1";
  r.loader = LoaderKind::NeoForge;
  r.max_heap_mb = 4096;
  r.created_unix_ms = 5;
  return r;
}

TEST(InstanceFileWrite, WritesTheTableOrderAndLeavesAbsentFieldsOut) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "instances" / "alpha" / "instance.json";  // folder made here

  ASSERT_TRUE(write_instance_json(file, minimal()));
  EXPECT_EQ(testing::read_file(file),
            "{\n"
            "  \"id\": \"alpha\",\n"
            "  \"name\": \"Alpha\",\n"
            "  \"mc_version\": \"1.20.1\",\n"
            "  \"loader\": \"neoforge\",\n"
            "  \"loader_version\": null,\n"
            "  \"max_heap_mb\": 4096,\n"
            "  \"extra_jvm_args\": \"\",\n"
            "  \"created_unix_ms\": 5.0\n"
            "}");

  InstanceFile full = minimal();
  full.uid = "0b7c2f4e-8a1d-4c3e-9f00-1234567890ab";
  full.name = "Пак \"один\"";
  full.loader = LoaderKind::Fabric;
  full.loader_version = "0.15.11";
  full.min_heap_mb = 1024;
  full.extra_jvm_args = "-XX:+UseG1GC";
  full.created_unix_ms = 1700000000123.0;
  full.mrpack_name = "Pack";
  full.mrpack_version = "1.2";
  full.mrpack_project_id = "abc";
  full.mrpack_source = mods::ModSource::Curseforge;
  full.mrpack_summary = "Short";
  full.mrpack_version_id = "v9";
  full.integrity = instances::IntegrityStatus{false,
                                           1700000000500.0,
                                           {{instances::VerifyCategory::Libraries, 3, 1, 1, 0, 1}},
                                           2,
                                           instances::ForgeInstallerGap::NotSaved,
                                           false};
  full.imported_from = ImportProvenance{ForeignRorodozu::CurseforgeApp, "Old", "/home/u/cf", 42};
  full.created_from_server = "srv";
  full.handled_log_sig = "sig";
  full.java = instances::JavaChoice::custom("/usr/bin/java");
  ASSERT_TRUE(write_instance_json(file, full));
  EXPECT_EQ(testing::read_file(file),
            "{\n"
            "  \"id\": \"alpha\",\n"
            "  \"uid\": \"0b7c2f4e-8a1d-4c3e-9f00-1234567890ab\",\n"
            "  \"name\": \"Пак \\\"один\\\"\",\n"
            "  \"mc_version\": \"1.20.1\",\n"
            "  \"loader\": \"fabric\",\n"
            "  \"loader_version\": \"0.15.11\",\n"
            "  \"max_heap_mb\": 4096,\n"
            "  \"min_heap_mb\": 1024,\n"
            "  \"extra_jvm_args\": \"-XX:+UseG1GC\",\n"
            "  \"created_unix_ms\": 1700000000123.0,\n"
            "  \"mrpack_name\": \"Pack\",\n"
            "  \"mrpack_version\": \"1.2\",\n"
            "  \"mrpack_project_id\": \"abc\",\n"
            "  \"mrpack_source\": \"curseforge\",\n"
            "  \"mrpack_summary\": \"Short\",\n"
            "  \"mrpack_version_id\": \"v9\",\n"
            "  \"integrity\": {\n"
            "    \"healthy\": false,\n"
            "    \"checked_unix_ms\": 1700000000500.0,\n"
            "    \"categories\": [\n"
            "      {\n"
            "        \"category\": \"libraries\",\n"
            "        \"total\": 3,\n"
            "        \"ok\": 1,\n"
            "        \"missing\": 1,\n"
            "        \"corrupt\": 0,\n"
            "        \"built_differently\": 1\n"
            "      }\n"
            "    ],\n"
            "    \"problem_count\": 2,\n"
            "    \"forge_installer\": \"not_saved\",\n"
            "    \"manifest_recoverable\": false\n"
            "  },\n"
            "  \"imported_from\": {\n"
            "    \"rorodozu\": \"curseforge_app\",\n"
            "    \"source_name\": \"Old\",\n"
            "    \"source_path\": \"/home/u/cf\",\n"
            "    \"imported_unix_ms\": 42.0\n"
            "  },\n"
            "  \"created_from_server\": \"srv\",\n"
            "  \"handled_log_sig\": \"sig\",\n"
            "  \"java\": {\n"
            "    \"kind\": \"custom\",\n"
            "    \"path\": \"/usr/bin/java\"\n"
            "  }\n"
            "}");
  auto back = read_instance_json(file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, full);
}

TEST(InstanceFileWrite, FailuresNameWhatCouldNotBeWritten) {
  auto no_parent = write_instance_json("instance.json", minimal());
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(io_of(no_parent.error()).path, "instance.json");
  EXPECT_EQ(io_of(no_parent.error()).details, "no parent dir");

  testing::TempDir dir;
  testing::write_file(dir.path() / "blocker", "a file where the folder should be");
  auto blocked = write_instance_json(dir.path() / "blocker" / "alpha" / "instance.json", minimal());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(io_of(blocked.error()).path, (dir.path() / "blocker" / "alpha").string());
}

// The text of a record whose body is `members` after the required ones.
std::string record_with(std::string_view members) {
  return R"({"id": "x", "name": "A", "mc_version": "1.21", "loader": "fabric", )"
         R"("max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": 7)" +
         std::string(members) + "}";
}

TEST(InstanceFileRead, AcceptsEveryFormTheReaderAllows) {
  struct Row {
    std::string text;
    std::function<void(const InstanceFile&)> check;
  };
  const Row rows[] = {
      {record_with(""),
       [](const InstanceFile& r) {
         EXPECT_FALSE(r.loader_version);  // missing reads as absent
         EXPECT_FALSE(r.min_heap_mb);
         EXPECT_EQ(r.created_unix_ms, 7.0);  // an integer is the same double
       }},
      {R"({"id": "x", "name": "A", "mc_version": "1.21", "loader": {"fabric": null}, )"
       R"("max_heap_mb": 4294967295, "extra_jvm_args": "", "created_unix_ms": 1.5e3})",
       [](const InstanceFile& r) {
         EXPECT_EQ(r.loader, LoaderKind::Fabric);
         EXPECT_EQ(r.max_heap_mb, 4294967295u);
         EXPECT_EQ(r.created_unix_ms, 1500.0);
       }},
      {record_with(
           R"(, "uid": null, "min_heap_mb": null, "mrpack_source": null, )"
           R"("imported_from": null, "java": null, "future": {"nested": [1, {"a": null}]})"),
       [](const InstanceFile& r) {
         EXPECT_FALSE(r.uid);
         EXPECT_FALSE(r.mrpack_source);
         EXPECT_FALSE(r.imported_from);
         EXPECT_FALSE(r.java);
       }},
      {record_with(R"(, "imported_from": {"imported_unix_ms": 3, "source_path": "/p", )"
                   R"("rorodozu": "legacy_rorodozu", "source_name": "n"})"),
       [](const InstanceFile& r) {
         ASSERT_TRUE(r.imported_from);
         EXPECT_EQ(r.imported_from->rorodozu, ForeignRorodozu::LegacyRorodozu);
         EXPECT_EQ(r.imported_from->imported_unix_ms, 3.0);
       }},
  };
  testing::TempDir dir;
  const fs::path file = dir.path() / "alpha" / "instance.json";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    testing::write_file(file, row.text);
    auto r = read_instance_json(file);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->id, "alpha");
    row.check(*r);
  }
}

// Summaries as earlier versions stored them: keys in name order (the summary used to be kept
// as an untyped object), without the fields added later, or as an array of the values.
TEST(InstanceFileRead, ReadsTheIntegritySummaryInEveryStoredForm) {
  using instances::CategoryReport;
  using instances::VerifyCategory;
  const instances::IntegrityStatus full{
      false,
      1700000000500.0,
      {{VerifyCategory::Client, 1, 1, 0, 0, 0}, {VerifyCategory::Libraries, 4, 1, 1, 1, 1}},
      3,
      instances::ForgeInstallerGap::Unreadable,
      true};
  instances::IntegrityStatus before_later_fields = full;
  before_later_fields.categories[1].built_differently = 0;
  before_later_fields.categories[1].ok = 2;
  before_later_fields.forge_installer.reset();
  before_later_fields.manifest_recoverable = false;
  struct Row {
    std::string integrity;
    std::optional<instances::IntegrityStatus> expected;
  };
  const Row rows[] = {
      {R"({"categories": [{"built_differently": 0, "category": "client", "corrupt": 0, )"
       R"("missing": 0, "ok": 1, "total": 1}, {"built_differently": 1, "category": )"
       R"("libraries", "corrupt": 1, "missing": 1, "ok": 1, "total": 4}], "checked_unix_ms": )"
       R"(1700000000500.0, "forge_installer": "unreadable", "healthy": false, )"
       R"("manifest_recoverable": true, "problem_count": 3})",
       full},
      {R"({"healthy": false, "checked_unix_ms": 1700000000500, "problem_count": 3, "categories": )"
       R"([{"category": "client", "total": 1, "ok": 1, "missing": 0, "corrupt": 0}, )"
       R"({"category": "libraries", "total": 4, "ok": 2, "missing": 1, "corrupt": 1}], )"
       R"("later": {"unknown": true}})",
       before_later_fields},
      {R"([false, 1700000000500.0, [["client", 1, 1, 0, 0, 0], )"
       R"(["libraries", 4, 1, 1, 1, 1]], 3, "unreadable", true])",
       full},
      {R"([false, 1700000000500, [["client", 1, 1, 0, 0], ["libraries", 4, 2, 1, 1]], 3, null])",
       before_later_fields},
      {"null", std::nullopt},
  };
  testing::TempDir dir;
  const fs::path file = dir.path() / "alpha" / "instance.json";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.integrity);
    testing::write_file(file, record_with(", \"integrity\": " + row.integrity));
    auto r = read_instance_json(file);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->integrity, row.expected);
    // What is read is written back in today's form and reads the same.
    ASSERT_TRUE(write_instance_json(file, *r));
    auto again = read_instance_json(file);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *r);
  }
}

TEST(InstanceFileRead, RefusesWhatIsNotARecordAndSaysWhere) {
  struct Row {
    std::string text;
    std::string details;  // full text, or a piece of it after "parse: "
  };
  const Row rows[] = {
      // the cases whose wording and position the shared reader fixes
      {"\xEF\xBB\xBF" + record_with(""), "parse: expected value at line 1 column 1"},
      {record_with(R"(, "name": "B")"), "parse: duplicate field `name` at line 1 column 139"},
      {"{\n  \"id\": \"x\",\n  \"name\": \"A\",\n  \"mc_version\": \"1\",\n  \"loader\": "
       "\"vanilla\",\n"
       "  \"max_heap_mb\": 4096.0,\n  \"extra_jvm_args\": \"\",\n  \"created_unix_ms\": 1\n}",
       "parse: invalid type: floating point `4096.0`, expected u32 at line 6 column 24"},
      {"{\n  \"name\": \"A\",\n  \"mc_version\": \"1\",\n  \"loader\": \"vanilla\",\n"
       "  \"max_heap_mb\": 1,\n  \"extra_jvm_args\": \"\",\n  \"created_unix_ms\": 1\n}",
       "parse: missing field `id` at line 8 column 1"},
      // every required field is required, the loader included
      {R"({"id": "x", "name": "A", "mc_version": "1", "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "missing field `loader`"},
      {record_with(R"(, "loader_version": 1)"), "expected a string"},
      {record_with(R"(, "max_heap_mb": 1)"), "duplicate field `max_heap_mb`"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": "forge", "max_heap_mb": -1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": "forge", "max_heap_mb": 4294967296, "extra_jvm_args": "", "created_unix_ms": 1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": "forge", "max_heap_mb": 1.5, "extra_jvm_args": "", "created_unix_ms": 1})",
       "invalid type: floating point `1.5`, expected u32"},
      {record_with(R"(, "min_heap_mb": 1e3)"), "expected u32"},
      // names are exact; the five loaders are listed
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": "Fabric", "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "unknown variant `Fabric`, expected one of `vanilla`, `fabric`, `quilt`, `forge`, "
       "`neoforge`"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": "neo_forge", "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "unknown variant `neo_forge`"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": {"fabric": 1}, "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "expected unit"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": {}, "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "expected map with a single key"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": {"fabric": null, "forge": null}, "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "expected map with a single key"},
      {R"({"id": "x", "name": "A", "mc_version": "1", "loader": null, "max_heap_mb": 1, "extra_jvm_args": "", "created_unix_ms": 1})",
       "invalid type: null"},
      // a bad name anywhere fails the whole record
      {record_with(R"(, "mrpack_source": "github")"), "unknown variant `github`"},
      {record_with(
           R"(, "imported_from": {"rorodozu": "multimc", "source_name": "n", "source_path": "p", "imported_unix_ms": 1})"),
       "unknown variant `multimc`, expected one of `prism`, `curseforge_app`, `modrinth_app`, "
       "`atlauncher`, `raw_minecraft`, `mojang_rorodozu`, `tlauncher`, `xmcl`, `legacy_rorodozu`"},
      {record_with(
           R"(, "imported_from": {"rorodozu": "prism", "source_name": "n", "source_path": "p"})"),
       "missing field `imported_unix_ms`"},
      {record_with(R"(, "imported_from": 3)"), "expected struct ImportProvenance"},
      {record_with(R"(, "integrity": "ok")"), "expected struct IntegrityStatus"},
      {record_with(R"(, "integrity": {"healthy": true, "checked_unix_ms": 1, "categories": []})"),
       "missing field `problem_count`"},
      {record_with(R"(, "integrity": {"healthy": true, "checked_unix_ms": 1, "problem_count": 0, )"
                   R"("categories": [{"category": "jre", "total": 1, "ok": 1, "missing": 0}]})"),
       "missing field `corrupt`"},
      {record_with(R"(, "integrity": {"healthy": true, "checked_unix_ms": 1, "problem_count": 0, )"
                   R"("categories": [], "forge_installer": "lost"})"),
       "unknown variant `lost`, expected `not_saved` or `unreadable`"},
      {R"("instance")", "expected struct InstanceFile"},
      {record_with("") + " {}", "trailing characters"},
      {"", "parse: EOF while parsing a value at line 1 column 0"},
  };
  testing::TempDir dir;
  const fs::path file = dir.path() / "alpha" / "instance.json";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    testing::write_file(file, row.text);
    auto r = read_instance_json(file);
    ASSERT_FALSE(r);
    const auto& io = io_of(r.error());
    EXPECT_EQ(io.path, file.string());
    EXPECT_EQ(io.details.rfind("parse: ", 0), 0u) << io.details;
    EXPECT_NE(io.details.find(row.details), std::string::npos) << io.details;
    EXPECT_NE(io.details.find(" at line "), std::string::npos) << io.details;
  }

  auto missing = read_instance_json(dir.path() / "gone" / "instance.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(io_of(missing.error()).details,
            std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(InstanceFileRead, TheFolderIsTheIdAndUnknownKeysGoWithTheNextWrite) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "renamed" / "instance.json";
  testing::write_file(file, record_with(R"(, "from_a_newer_version": {"x": 1})"));
  testing::write_file(dir.path() / "renamed" / "instance.tmp", "leftover of an old writer");

  auto r = read_instance_json(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->id, "renamed");
  ASSERT_TRUE(write_instance_json(file, *r));
  const std::string text = testing::read_file(file);
  EXPECT_EQ(text.rfind("{\n  \"id\": \"renamed\",\n", 0), 0u) << text;
  EXPECT_EQ(text.find("from_a_newer_version"), std::string::npos) << text;
  EXPECT_NE(text.find("\"loader_version\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"created_unix_ms\": 7.0"), std::string::npos) << text;
}

}  // namespace
}  // namespace quarnel::instances
