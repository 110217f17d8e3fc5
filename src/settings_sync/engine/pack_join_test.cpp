// Settings sync and modpacks, with the engine installed as at start-up: a pack imported into a
// new instance joins as new instances do, and re-importing its overrides leaves the game files
// of the kinds it syncs alone while it writes the pack's other files again.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/events.hpp"
#include "mods/install/mod_install_progress.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "mods/modpack/update/reimport.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "settings_sync/engine/hooks.hpp"
#include "settings_sync/sidecar.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

TEST(PackInstances, JoinOnImportAndKeepTheirSyncedFilesOnReimport) {
  // Both installs come before the app and the first import, so the hooks and event types are in
  // place when these run.
  install_settings_sync();
  ipc::install_events<mods::ModsReconciled, mods::ModInstallProgress>();
  // Declared before the app, so the temporary directory outlives it.
  testing::TempDataRoot root;
  ipc::EventHub events;
  core::App app(data_root::DataRoot(root.default_data_root()), events);
  testing::HttpFixture cdn;
  // Sends requests for both hosts to the local fixture, so the re-import fetches the archive
  // without a real network.
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "cdn.modrinth.com=" + cdn.base_url() + ",api.modrinth.com=" + cdn.base_url()};

  // A pack of overrides only: the options file and a config file.
  const fs::path picked = root.path() / "pack.mrpack";
  const json index{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Pack"},
                   {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}}, {"files", json::array()}};
  mods::modpack::fixtures::write_zip(picked, {{"modrinth.index.json", index.dump()},
                                             {"overrides/options.txt", "fov:0.5\n"},
                                             {"overrides/config/x.toml", "x=1"}});
  // Size and hash below are taken from these same bytes, so the served version describes exactly
  // the archive that was imported from disk.
  const std::string archive = read_file(picked);
  cdn.serve_bytes("/packs/pack.mrpack", archive);
  cdn.serve_json("/v2/project/proj/version/ver1",
                 json{{"id", "ver1"}, {"project_id", "proj"}, {"name", "1.0"}, {"version_number", "1.0"},
                      {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}}, {"date_published", "2024-01-01T00:00:00Z"},
                      {"files", {{{"url", "https://cdn.modrinth.com/packs/pack.mrpack"}, {"filename", "pack.mrpack"},
                                  {"primary", true}, {"size", archive.size()},
                                  {"hashes", {{"sha1", network::hex_digest(network::DigestKind::Sha1, archive)}}}}}}});

  struct Case {
    bool new_instances_join;
    // What the re-import must leave: the user's 1.0 in a joined instance, the pack's 0.5 in one
    // that is not.
    std::string options_after_reimport;
  };
  const Case cases[] = {{true, "fov:1.0\n"}, {false, "fov:0.5\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_instances_join ? "joining" : "not joining");
    auto settings = instances::default_app_file();
    settings.general.settings_sync_new_instances = c.new_instances_join;
    // The setting has to be on disk before the import creates the instance, as that is when
    // joining is decided.
    ASSERT_TRUE(instances::write_app_file(app.data_root().app_file(), settings));

    // The hints name the project and version the fixture serves, which ties the local file to the
    // archive the re-import uses.
    auto imported = mods::modpack::import_pack(
        app,
        {.path = picked, .selected_shas = {}, .apply_overrides = true, .hint_source = mods::ModSource::Modrinth,
         .hint_project_id = "proj", .hint_version_id = "ver1"},
        {}, {}, {});
    ASSERT_TRUE(imported) << imported.error().debug();
    const fs::path dir = app.data_root().instances_dir() / imported->instance.id;
    // Two levels: the outer one says whether reading worked, the inner one whether there is a
    // record. Not joining leaves no record, which is no error.
    auto record = read_sync_settings(dir);
    ASSERT_TRUE(record);
    if (c.new_instances_join) {
      ASSERT_TRUE(*record) << "a pack's new instance joins";
      for (Kind kind : kAllKinds) EXPECT_EQ((*record)->state(kind), (KindState{true, Join::UseShared}));
      // The order of the names is compared too, not just the set.
      EXPECT_EQ(*mods::modpack::shared_sync_files(dir),
                (std::vector<std::string>{"servers.dat", "command_history.txt", "hotbar.nbt", "options.txt"}));
    } else {
      EXPECT_FALSE(*record);
      EXPECT_TRUE(mods::modpack::shared_sync_files(dir)->empty());
    }

    const fs::path game = dir / ".minecraft";
    // The first import writes the pack's options even into a joined instance; only the re-import
    // leaves them alone.
    ASSERT_EQ(read_file(game / "options.txt"), "fov:0.5\n");
    // Both files now differ from the pack's, so their content afterwards shows which of them the
    // re-import wrote.
    write_file(game / "options.txt", "fov:1.0\n");
    write_file(game / "config" / "x.toml", "changed by the user");
    auto again = mods::modpack::reimport_overrides(app, imported->instance.id, {}, {});
    ASSERT_TRUE(again) << again.error().debug();
    // A config file is of no synced kind, so the user's change is overwritten in both cases.
    EXPECT_EQ(read_file(game / "config" / "x.toml"), "x=1");
    EXPECT_EQ(read_file(game / "options.txt"), c.options_after_reimport);
  }
}

}  // namespace
}  // namespace quarnel::settings_sync
