/*
 * Tests the sidecar file and the content gates against real temporary folders and the process-wide
 * server registry and claims. The sidecar cases set up a folder, run the operations and read back
 * the rows, with each Guard closed before a call that takes its own. The gate cases put one server
 * id into a state, ask the gates in turn and check at the end that no claim is left.
 */
#include "servers/content/content_sidecar.hpp"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <thread>

#include "network/digest.hpp"
#include "servers/content/content_gates.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::string sha1_of(const std::string& bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

TEST(ServerSidecar, FileBytesDamagedFilesAndRowOperations) {
  testing::TempDir dir;
  const fs::path mods = dir.path() / "runtime" / "mods";
  {
    // The inner scope ends the guard before append_rows below, which takes the same lock and would
    // otherwise wait forever.
    const Guard guard(mods);
    EXPECT_TRUE(load(guard)->empty()) << "no file, no rows";
    ASSERT_TRUE(save(guard, {{.filename = "a.jar", .sha1 = "aa", .source = mods::ModSource::Modrinth,
                              .project_id = "P", .version_number = "1.0"}}));
  }
  // Pins the exact bytes: absent optional values are written as null, keys keep the field order,
  // and no newline ends the file.
  EXPECT_EQ(read_file(mods / ".quarnel-installed.json"),
            "{\n  \"version\": 1,\n  \"records\": [\n    {\n      \"filename\": \"a.jar\",\n"
            "      \"sha1\": \"aa\",\n      \"source\": \"modrinth\",\n      \"project_id\": \"P\",\n"
            "      \"version_id\": null,\n      \"name\": null,\n      \"version_number\": \"1.0\",\n"
            "      \"enrich_attempted\": false\n    }\n  ]\n}");

  // Starting from aa, the steps give bb, AA, then AA, cc, then AA, cc again with c2.jar in place
  // of c.jar. The upper-case hashes show that matching ignores case.
  ASSERT_TRUE(append_rows(mods, {{.filename = "b.jar", .sha1 = "bb"}, {.filename = "a2.jar", .sha1 = "AA"}}));
  ASSERT_TRUE(replace_row(mods, "BB", {.filename = "c.jar", .sha1 = "cc"}));
  ASSERT_TRUE(upsert_row(mods, {.filename = "c2.jar", .sha1 = "cc"}));
  {
    const Guard guard(dir.path() / "runtime" / "." / "mods/");
    auto rows = load(guard);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].filename, "a2.jar");
    EXPECT_EQ((*rows)[1].filename, "c2.jar");
  }
  // In order: a record without its required sha1, a negative number for an unsigned version, an
  // array where an object belongs, and more text after the end of the value.
  for (const char* damaged : {"{\"records\": [{\"filename\": \"x\"}]}", "{\"version\": -1}", "[]", "{} {}"}) {
    write_file(mods / ".quarnel-installed.json", damaged);
    const Guard guard(mods);
    EXPECT_TRUE(load(guard)->empty()) << damaged;
  }
  // The version is absent too and takes its default, and "k" passes as a hash, since load does not
  // check its form.
  write_file(mods / ".quarnel-installed.json", "{\"x\": 1, \"records\": [{\"filename\": \"k.jar\", \"sha1\": \"k\", \"y\": 2}]}");
  const Guard guard(mods);
  EXPECT_EQ(load(guard)->at(0).filename, "k.jar") << "unknown keys are ignored";
}

TEST(ServerSidecar, ConcurrentEditsOfOneSidecarLoseNothing) {
  testing::TempDir dir;
  const fs::path plugins = dir.path() / "plugins";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The same folder under other spellings is the same lock.
      const fs::path spelled = t % 2 ? plugins : dir.path() / "." / "plugins" / "";
      for (int i = 0; i < 5; ++i) {
        // Each name, such as "2-3", also serves as a distinct hash, so no upsert replaces
        // another's row and four threads of five leave 20; a smaller count means a lost write.
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        ASSERT_TRUE(upsert_row(spelled, {.filename = name + ".jar", .sha1 = name}));
      }
    });
  }
  for (auto& t : threads) t.join();
  const Guard guard(plugins);
  EXPECT_EQ(load(guard)->size(), 20u);
}

TEST(ServerSidecar, ReconcileFollowsRenamesDropsTheGoneAdoptsTheNewAndNamesEachTwin) {
  testing::TempDir dir;
  const fs::path mods = dir.path() / "mods";
  write_file(mods / "a.jar", "bytes of a");
  write_file(mods / "twin.jar", "bytes of a");
  write_file(mods / "b.jar.disabled", "bytes of b");
  write_file(mods / "Tool.JAR.Disabled", "bytes of the tool");
  write_file(mods / "notes.txt", "no jar");
  write_file(mods / "x.disabled", "no jar");
  fs::create_directories(mods / "folder.jar");
  write_file(dir.path() / "elsewhere.jar", "linked");
  fs::create_symlink(dir.path() / "elsewhere.jar", mods / "link.jar");
  {
    // One row has a stale name but the hash of b.jar.disabled; the other has a hash that no file
    // here has.
    const Guard guard(mods);
    ASSERT_TRUE(save(guard, {{.filename = "old-b.jar", .sha1 = sha1_of("bytes of b"), .source = mods::ModSource::Hangar,
                              .project_id = "B", .enrich_attempted = true},
                             {.filename = "gone.jar", .sha1 = sha1_of("gone")}}));
  }
  auto jars = reconcile_on_list(mods);
  ASSERT_TRUE(jars) << jars.error().message();
  std::map<std::string, ReconciledJar> by_name;
  for (const auto& j : *jars) by_name[j.record.filename] = j;
  // The four are a.jar, twin.jar, b.jar and Tool.JAR; a twin reported under its sibling's name
  // would collapse in the map and leave fewer.
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_FALSE(by_name["Tool.JAR"].enabled) << "suffixes in any case";
  EXPECT_FALSE(by_name["b.jar"].enabled);
  EXPECT_EQ(by_name["b.jar"].record.project_id, "B") << "a renamed file keeps its identity";
  EXPECT_TRUE(by_name["b.jar"].record.enrich_attempted);
  EXPECT_TRUE(by_name["a.jar"].enabled);
  EXPECT_EQ(by_name["a.jar"].record.sha1, sha1_of("bytes of a"));
  EXPECT_EQ(by_name["twin.jar"].record.sha1, sha1_of("bytes of a"));

  const Guard guard(mods);
  const auto rows = *load(guard);
  ASSERT_EQ(rows.size(), 3u) << "the gone row dropped, the twins adopted once";
  // The renamed row keeps its place at the front, as adopted rows are appended.
  EXPECT_EQ(rows[0].filename, "b.jar");
  std::size_t twins = 0;
  for (const auto& r : rows) twins += r.sha1 == sha1_of("bytes of a") && !r.source;
  EXPECT_EQ(twins, 1u);
}

TEST(ServerSidecar, AMissingFolderReconcilesToNothingAndWritesNothing) {
  testing::TempDir dir;
  auto jars = reconcile_on_list(dir.path() / "absent");
  ASSERT_TRUE(jars);
  EXPECT_TRUE(jars->empty());
  // save would create the folder, so its absence shows that nothing was written.
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(ServerContentGates, EachGateAgainstEachServerState) {
  auto& registry = servers_runtime::servers();
  auto& claims = servers_runtime::server_claims();
  // A shared_ptr given a null pointer and a deleter still runs the deleter, so the returned value
  // takes "g" out of the registry when it is destroyed.
  const auto running = [&] {
    registry.add_running("g", 999999);
    return std::any(std::shared_ptr<void>(nullptr, [&](void*) { registry.remove_running("g"); }));
  };
  // std::any accepts only copyable values, so the moved claim is wrapped in a shared_ptr; the last
  // copy to go gives it back.
  const auto holding = [](Result<servers_runtime::ServerClaims::Claim> c) {
    return std::any(std::make_shared<servers_runtime::ServerClaims::Claim>(std::move(*c)));
  };
  const auto tag = [](const auto& r) { return r ? std::string("ok") : std::string(r.error().tag()); };
  struct Row {
    const char* state;
    // A function, not a value, so that a state is set up only when its row is tested and the rows
    // do not disturb each other.
    std::function<std::vector<std::any>()> hold;
    const char* folder_edit;
    const char* claim_running;
    const char* write_gate;
  };
  const Row rows[] = {
      {"idle", [] { return std::vector<std::any>{}; }, "ok", "ok", "ok"},
      {"running", [&] { return std::vector<std::any>{running()}; }, "server_already_running",
       "server_already_running", "server_already_running"},
      {"starting", [&] { return std::vector<std::any>{std::make_shared<servers_runtime::ServerRegistry::StartSlot>(*registry.claim_start_slot("g"))}; },
       "ok", "server_already_running", "server_already_running"},
      {"maintenance and running", [&] { return std::vector<std::any>{holding(claims.claim_maintenance("g")), running()}; },
       "server_maintenance_in_progress", "server_maintenance_in_progress", "server_maintenance_in_progress"},
      {"another content writer", [&] { return std::vector<std::any>{holding(claims.claim_content_write("g"))}; }, "ok",
       "ok", "ok"},
      {"a tree reader", [&] { return std::vector<std::any>{holding(claims.claim_tree_read("g"))}; }, "ok", "ok", "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // Lives to the end of the pass, so the state holds for all three gates and is gone before the
    // next row.
    const auto held = row.hold();
    EXPECT_EQ(tag(servers::folder_edit_gate("g")), row.folder_edit);
    // A claim granted here is a temporary that ends with the statement, so it does not reach the
    // next gate.
    EXPECT_EQ(tag(servers::claim_content_and_check_running("g")), row.claim_running);
    EXPECT_EQ(tag(servers::claim_content_and_write_gate("g")), row.write_gate);
  }
  EXPECT_FALSE(claims.any_active()) << "a refused gate gives its claim back";
}

TEST(ServerContentGates, FileNamesAndCores) {
  for (const char* bad : {"", ".", "..", "a/b", "/a.jar", "a\\b.jar", "c:x.jar", "../x.jar"})
    EXPECT_FALSE(servers::is_safe_file_name(bad)) << bad;
  for (const char* good : {"a.jar", "with space.jar", "x.jar.disabled", "..hidden.jar"})
    EXPECT_TRUE(servers::is_safe_file_name(good)) << good;

  testing::TempDir dir;
  fs::create_directories(dir.path() / "mods");
  // The link points to the parent of mods; out.jar is a plain name, so only the containment check
  // can refuse it.
  fs::create_symlink(dir.path(), dir.path() / "mods" / "out.jar");
  EXPECT_TRUE(servers::join_content_name(dir.path() / "mods", "in.jar", "path escapes mods dir"));
  auto escaped = servers::join_content_name(dir.path() / "mods", "out.jar", "path escapes mods dir");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().get<error::variants::ServerFileInvalid>()->reason, "path escapes mods dir");

  using servers_runtime::ServerCore;
  for (const auto core : {ServerCore::Vanilla, ServerCore::Fabric, ServerCore::Quilt, ServerCore::Forge,
                          ServerCore::NeoForge, ServerCore::Paper, ServerCore::Purpur}) {
    const servers::records::ServerFile record{.loader = core};
    // The mod cores and the plugin cores never overlap, and Vanilla is in neither group.
    const bool plugins = core == ServerCore::Paper || core == ServerCore::Purpur;
    EXPECT_EQ(servers::require_plugin_core(record).has_value(), plugins);
    EXPECT_EQ(servers::require_mod_core(record).has_value(), !plugins && core != ServerCore::Vanilla);
  }
}

}  // namespace
}  // namespace quarnel::servers::sidecar
