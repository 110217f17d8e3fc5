/*
 * Runs the instance-from-server command through the IPC layer against real files in a temporary
 * data root. make_server lays out a server on disk, create calls the command and returns its JSON
 * answer, and game_dir leads from that answer to the new instance's files. The tests cover a
 * modded server with a multiplayer entry, a plugin server with and without one, and refusals,
 * followed by an entry that the list turns down.
 */
#include "servers/import/to_instance.hpp"

#include <gtest/gtest.h>

#include <map>

#include "datapacks/registry.hpp"
#include "servers/records/server_file.hpp"
#include "servers/install/world_datapacks.hpp"
#include "servers/server_test_support.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/temp_dir.hpp"
#include "util/zip_writer.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using servers_runtime::ServerCore;
using testing::read_file;
using testing::write_file;

class ClientInstance : public ::testing::Test {
 protected:
  // servers/<id> with a record of `core` and a runtime holding mods, config and a world datapack.
  fs::path make_server(const std::string& id, ServerCore core, const std::string& properties) {
    auto record = test::stand_in_record(id);
    record.name = "My " + id;
    record.loader = core;
    record.loader_version = core == ServerCore::Fabric ? std::optional<std::string>("0.16.10") : std::nullopt;
    const auto paths = data_root::server_paths(app.data_root().app_dir(), *util::SafeName::from(id));
    fs::create_directories(paths.runtime);
    EXPECT_TRUE(records::write_server_file(paths.server_json, record));
    // A.JAR checks that the extension matches in either case, and b.jar.disabled that a
    // switched-off mod is carried as such. The three after them must stay behind: a text file, a
    // jar name with a further suffix, and a jar in a subfolder.
    write_file(paths.runtime / "mods/A.JAR", "a");
    write_file(paths.runtime / "mods/b.jar.disabled", "b");
    write_file(paths.runtime / "mods/readme.txt", "r");
    write_file(paths.runtime / "mods/c.jar.bak", "c");
    write_file(paths.runtime / "mods/sub/d.jar", "d");
    write_file(paths.runtime / "config/mod.toml", "cfg");
    write_file(paths.runtime / "resourcepacks/rp.zip", "rp");
    // An empty string leaves the server without a server.properties file.
    if (!properties.empty()) write_file(paths.runtime / "server.properties", properties);
    // The packs always go into "my world", so they are found only when the properties carry
    // level-name=my world, as in the Fabric test.
    const fs::path packs = paths.runtime / "my world/datapacks";
    fs::create_directories(packs);
    // vt.zip is written straight into the folder, so no origin is recorded for it. cat.zip below
    // goes through install_named with a provenance.
    auto zip = util::ZipWriter::create(packs / "vt.zip", false);
    EXPECT_TRUE(zip);
    EXPECT_TRUE(zip->add_bytes("pack.mcmeta", R"({"pack":{"pack_format":26,"description":"vt"}})"));
    EXPECT_TRUE(zip->add_bytes("data/vt/functions/a.mcfunction", "say hi"));
    EXPECT_TRUE(zip->finish());
    std::string catalogue;
    {
      auto cat = util::ZipWriter::create(dir.path() / "cat.zip", false);
      EXPECT_TRUE(cat);
      EXPECT_TRUE(cat->add_bytes("pack.mcmeta", R"({"pack":{"pack_format":26,"description":"cat"}})"));
      EXPECT_TRUE(cat->add_bytes("data/cat/functions/a.mcfunction", "say cat"));
      // The archive is complete only after finish, so its bytes are read afterwards. It is built
      // outside the server's folder, which leaves the placing to install_named.
      EXPECT_TRUE(cat->finish());
      catalogue = read_file(dir.path() / "cat.zip");
    }
    const auto placed = world_packs::install_named(paths.runtime / "my world", "cat.zip", catalogue,
                                                   world_packs::PackProvenance{.source = mods::ModSource::Modrinth,
                                                                               .project_id = "proj",
                                                                               .version_id = "ver",
                                                                               .version_number = "1.2"});
    EXPECT_TRUE(placed) << (placed ? "" : error::error_display(placed.error()));
    return paths.runtime;
  }
  // A failed call answers with the error's JSON, whose "kind" the refusal test reads. The success
  // flag is added to the same object, so a test needs one value for both outcomes.
  json create(const std::string& id, bool add) {
    const auto a = calls.call("server_create_client_instance", {{"serverId", id}, {"name", "Client"}, {"addToMultiplayer", add}});
    json out = json::parse(a.json);
    out["ok"] = a.ok;
    return out;
  }
  // Needs a successful answer, since an error carries no instance id.
  fs::path game_dir(const json& answer) {
    return app.data_root().instances_dir() / answer["instance"]["id"].get<std::string>() / ".minecraft";
  }

  // Members are built in this order and destroyed in reverse: app takes the path of dir and the
  // hub, and calls takes app. Moving dir or hub below app would hand it members not yet built.
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  test::ServerCommandCalls calls{app};
};

TEST_F(ClientInstance, FabricServerGivesAMatchingClientWithItsEntry) {
  // The sign in +25570 is deliberate: the port must still be read, and the entry must come out as
  // localhost:25570.
  make_server("fab", ServerCore::Fabric, "level-name=my world\nserver-port=+25570\n");
  const json r = create("fab", true);
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["instance"]["loader"], "fabric");
  EXPECT_EQ(r["instance"]["loader_version"], "0.16.10");
  // make_server sets no game version, so this value comes from stand_in_record.
  EXPECT_EQ(r["instance"]["mc_version"], "1.20.4");
  EXPECT_EQ(r["instance"]["created_from_server"], "fab");
  EXPECT_EQ(r["multiplayer_added"], true);
  const fs::path game = game_dir(r);
  EXPECT_EQ(read_file(game / "mods/A.JAR"), "a");
  EXPECT_EQ(read_file(game / "mods/b.jar.disabled"), "b");
  // Both mods/sub and mods/d.jar are listed, so the nested jar may arrive neither in its folder
  // nor flattened into mods.
  for (const char* gone : {"mods/readme.txt", "mods/c.jar.bak", "mods/sub", "mods/d.jar"})
    EXPECT_FALSE(fs::exists(game / gone)) << gone;
  EXPECT_EQ(read_file(game / "config/mod.toml"), "cfg");
  EXPECT_EQ(read_file(game / "resourcepacks/rp.zip"), "rp");
  auto saved = worlds::list_saved_servers(app, r["instance"]["id"]);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].name, "My fab");
  EXPECT_EQ((*saved)[0].address, "localhost:25570");
  // Both world packs reach the library: the hand-placed one as a picked file, the catalogue one
  // with its origin, so the library can check it for updates.
  const auto registry = datapacks::load_registry(game.parent_path()).record.datapacks;
  // Keyed by file name, so the checks do not depend on the order of the registry.
  std::map<std::string, mods::InstalledDatapack> rows;
  for (const auto& row : registry) rows[row.pack.filename] = row.pack;
  ASSERT_TRUE(rows.contains("vt.zip")) << "the world's datapack is in the instance's library";
  EXPECT_FALSE(rows["vt.zip"].source.has_value());
  ASSERT_TRUE(rows.contains("cat.zip"));
  EXPECT_EQ(rows["cat.zip"].source, mods::ModSource::Modrinth);
  EXPECT_EQ(rows["cat.zip"].project_id, "proj");
  EXPECT_EQ(rows["cat.zip"].version_id, "ver");
  EXPECT_EQ(rows["cat.zip"].version_number, "1.2");
}

TEST_F(ClientInstance, PaperCopiesNoModsAndOptingOutWritesNoList) {
  // abc cannot be read as a port. The first call leaves the list alone; the second, from the same
  // server, makes another instance and uses the fallback port.
  make_server("pap", ServerCore::Paper, "server-port=abc\n");
  const json r = create("pap", false);
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["instance"]["loader"], "vanilla");
  EXPECT_TRUE(r["instance"]["loader_version"].is_null());
  EXPECT_EQ(r["multiplayer_added"], false);
  const fs::path game = game_dir(r);
  EXPECT_FALSE(fs::exists(game / "mods/A.JAR"));
  EXPECT_EQ(read_file(game / "config/mod.toml"), "cfg");
  EXPECT_FALSE(fs::exists(game / "servers.dat"));

  // Without a usable port the entry names the default one.
  const json again = create("pap", true);
  ASSERT_TRUE(again["ok"]) << again.dump();
  auto saved = worlds::list_saved_servers(app, again["instance"]["id"]);
  ASSERT_TRUE(saved && saved->size() == 1u);
  EXPECT_EQ((*saved)[0].address, "localhost:25565");
}

TEST_F(ClientInstance, RefusalsCreateNoInstance) {
  make_server("busy", ServerCore::Vanilla, "");
  {
    // The maintenance claim is held until the block closes. The command must refuse while it
    // lasts, and the later call for the same server works because it has been released.
    auto claim = servers_runtime::server_claims().claim_maintenance("busy");
    ASSERT_TRUE(claim);
    EXPECT_EQ(create("busy", true)["kind"], "server_maintenance_in_progress");
  }
  EXPECT_EQ(create("nope", true)["kind"], "io");
  std::error_code ec;
  // The instances folder may be empty or may not exist, in which case is_empty sets ec; either way
  // nothing was created.
  EXPECT_TRUE(fs::is_empty(app.data_root().instances_dir(), ec) || ec);

  // A server name the list refuses still gives the instance, without the entry.
  const auto paths = data_root::server_paths(app.data_root().app_dir(), *util::SafeName::from("busy"));
  auto record = records::read_server_file(paths.server_json);
  ASSERT_TRUE(record);
  // Puts a control character into the name. The hex escape ends after 07 because n is not a hex
  // digit.
  record->name = "Bad\x07name";
  ASSERT_TRUE(records::write_server_file(paths.server_json, *record));
  const json r = create("busy", true);
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["multiplayer_added"], false);
}

}  // namespace
}  // namespace quarnel::servers
