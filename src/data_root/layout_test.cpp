/*
 * Pins where paths land for an ordinary root and for a recovery session, which folder entries
 * count as instances, and which folders the environment leads to. The path test asks two roots for
 * the same table of functions, so data paths and the launcher's own paths are told apart by the
 * folder they come out under. The entry and default-folder tests build real files and links
 * instead. The guard test reuses the recovery root of the path test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "data_root/data_root.hpp"
#include "data_root/test_util.hpp"
#include "data_root/folders/write_guard.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::TempDataRoot;

const util::SafeName kId = *util::SafeName::from("inst");

// Root and home are both the default folder here, so a data path under session can only have come
// from the session fields. The configured folder is a third path that no test expects to see.
DataRoot recovery_root(const fs::path& default_folder, const fs::path& session) {
  return DataRoot(DataRootState{.fallback = Fallback{Fallback::RootMissing{}},
                                .root = default_folder,
                                .configured = fs::path("/media/usb/QuarnelData"),
                                .home = default_folder,
                                .session_dir = session,
                                .owned_session_dir = session});
}

// Each path function with what it joins, and whether it follows the launcher's home (its own log,
// updates and web-view data) rather than the folder data is written to.
struct PathRow {
  const char* name;
  std::function<fs::path(const DataRoot&)> get;
  bool launcher_own;
  // Relative to the base folder; empty stands for the base itself, as in the app_dir row.
  const char* joined;
};

// A path function is covered by the layout test only if it has a row here. The two log functions
// are expected to give the same folder, so both rows carry logs.
const PathRow kPaths[] = {
    {"app_dir", [](const DataRoot& r) { return r.app_dir(); }, false, ""},
    {"app_file", [](const DataRoot& r) { return r.app_file(); }, false, "app.json"},
    {"account_json_path", [](const DataRoot& r) { return r.account_json_path(); }, false,
     "account.json"},
    {"instances_dir", [](const DataRoot& r) { return r.instances_dir(); }, false, "instances"},
    {"instance_dir", [](const DataRoot& r) { return r.instance_dir(kId); }, false,
     "instances/inst"},
    {"instance_json", [](const DataRoot& r) { return r.instance_json(kId); }, false,
     "instances/inst/instance.json"},
    {"minecraft_dir", [](const DataRoot& r) { return r.minecraft_dir(kId); }, false,
     "instances/inst/.minecraft"},
    {"instance_mods_dir", [](const DataRoot& r) { return r.instance_mods_dir(kId); }, false,
     "instances/inst/.minecraft/mods"},
    {"natives_dir", [](const DataRoot& r) { return r.natives_dir(kId); }, false,
     "instances/inst/natives"},
    {"instance_logs_dir", [](const DataRoot& r) { return r.instance_logs_dir(kId); }, false,
     "instances/inst/logs"},
    {"icon_ico", [](const DataRoot& r) { return r.instance_icon_ico_path(kId); }, false,
     "instances/inst/icon.ico"},
    {"icon_png", [](const DataRoot& r) { return r.instance_icon_png_path(kId); }, false,
     "instances/inst/icon.png"},
    {"versions_dir", [](const DataRoot& r) { return r.versions_dir(); }, false, "versions"},
    {"libraries_dir", [](const DataRoot& r) { return r.libraries_dir(); }, false, "libraries"},
    {"assets_dir", [](const DataRoot& r) { return r.assets_dir(); }, false, "assets"},
    {"jres_dir", [](const DataRoot& r) { return r.jres_dir(); }, false, "jres"},
    {"l10n_dir", [](const DataRoot& r) { return r.l10n_dir(); }, false, "l10n"},
    {"mods_cache_file", [](const DataRoot& r) { return r.mods_cache_file(); }, false,
     "mods-cache/summaries.json"},
    {"jar_scans", [](const DataRoot& r) { return r.jar_scans_cache_path(); }, false,
     "mods-cache/jar-scans.json"},
    {"skin_library_dir", [](const DataRoot& r) { return r.skin_library_dir(); }, false,
     "skin_library"},
    {"capes_dir", [](const DataRoot& r) { return r.capes_dir(); }, false, "capes"},
    {"skins_dir", [](const DataRoot& r) { return r.skins_dir(); }, false, "skins"},
    {"servers_dir", [](const DataRoot& r) { return r.servers_dir(); }, false, "servers"},
    {"app_logs_dir", [](const DataRoot& r) { return r.app_logs_dir(); }, true, "logs"},
    {"logs_dir", [](const DataRoot& r) { return r.logs_dir(); }, true, "logs"},
    {"updates_dir", [](const DataRoot& r) { return r.updates_dir(); }, true, "updates"},
    {"webview_dir", [](const DataRoot& r) { return r.webview_dir(); }, true, "webview"},
};

TEST(Layout, DataFollowsTheSessionFolderAndLauncherFilesStayAtHome) {
  const fs::path root = "/data/QuarnelData";
  const fs::path def = "/home/u/.local/share/com.quarnel.app";
  const fs::path session = "/home/u/.local/state/com.quarnel.app/recovery/42";
  const DataRoot ordinary(root);
  const DataRoot recovery = recovery_root(def, session);
  for (const auto& row : kPaths) {
    SCOPED_TRACE(row.name);
    const fs::path rel = row.joined;
    // Joining an empty path would add a trailing slash, and "/data/QuarnelData/" does not equal
    // "/data/QuarnelData", so an empty rel gives the base unchanged.
    auto under = [&](const fs::path& base) { return rel.empty() ? base : base / rel; };
    EXPECT_EQ(row.get(ordinary), under(root));
    // In recovery app_file is expected at app.json under session, but logs_dir at logs under def;
    // the ordinary root has both under one folder.
    EXPECT_EQ(row.get(recovery), under(row.launcher_own ? def : session));
  }
  // root() still names the default folder in recovery, so it is not the folder the data paths are
  // built on.
  EXPECT_EQ(recovery.root(), def);
  EXPECT_TRUE(recovery.in_recovery());
  EXPECT_FALSE(ordinary.in_recovery());
}

TEST(Layout, InstanceIdsThatLeaveTheInstancesFolderAreRefused) {
  const DataRoot root(fs::path("/data"));
  // Covers the empty name, the two dot names, separators and an absolute path. The backslash is
  // refused too, although Linux allows it in a file name.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/abs", "a\\b"}) {
    SCOPED_TRACE(bad);
    // The text overload checks the name and can fail, unlike the SafeName one used in the table,
    // whose result is taken as a plain path.
    auto dir = root.instance_dir(std::string_view(bad));
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().get<error::variants::InstanceNotFound>(), nullptr);
  }
  EXPECT_EQ(*root.instance_dir(std::string_view("my pack")), fs::path("/data/instances/my pack"));
}

// A folder a player linked in from another disk is one of its own; a link that shows a folder of
// the same place a second time, or one another link (first by name) shows already, or leads
// nowhere a folder is, is not.
TEST(Layout, AFolderOfItsOwnIsARealFolderOrALinkToAFolderElsewhere) {
  testing::TempDir dir;
  const fs::path instances = dir.path() / "root" / "instances";
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(instances / "real");
  fs::create_directories(disk / "big");
  fs::create_directories(disk / "other");
  fs::create_directories(disk / "twin");
  testing::write_file(instances / "file", "x");
  testing::write_file(disk / "note.txt", "x");
  fs::create_directory_symlink(disk / "big", instances / "linked");
  // Relative link text is resolved from the folder holding the link, so two steps up from
  // root/instances reach the folder that holds disk.
  fs::create_directory_symlink("../../disk/other", instances / "relative");
  // Three names lead to disk/twin: twin-a and twin-b directly, twin-c through twin-b. Only twin-a,
  // first by name, may count, or one folder would show as three instances.
  fs::create_directory_symlink(disk / "twin", instances / "twin-a");
  fs::create_directory_symlink("../../disk/twin", instances / "twin-b");
  fs::create_directory_symlink(instances / "twin-b", instances / "twin-c");
  fs::create_directory_symlink(instances / "real", instances / "alias");
  // Made before its target exists, which a symbolic link allows; the next line creates sub, so by
  // the time the cases run this leads to a real folder inside a sibling entry.
  fs::create_directory_symlink(instances / "real" / "sub", instances / "alias-inside");
  fs::create_directories(instances / "real" / "sub");
  // Points at the parent of instances, so following it would come round to the same entries again.
  fs::create_directory_symlink(dir.path() / "root", instances / "around");
  fs::create_symlink(disk / "note.txt", instances / "to-file");
  fs::create_directory_symlink(disk / "gone", instances / "dangling");
  const struct {
    const char* name;
    FolderEntry kind;
  } cases[] = {
      {"real", FolderEntry::Own},         {"linked", FolderEntry::Own},
      {"relative", FolderEntry::Own},     {"absent", FolderEntry::Absent},
      {"file", FolderEntry::Other},       {"alias", FolderEntry::Other},
      {"alias-inside", FolderEntry::Other}, {"around", FolderEntry::Other},
      {"to-file", FolderEntry::Other},    {"dangling", FolderEntry::Other},
      {"twin-a", FolderEntry::Own},       {"twin-b", FolderEntry::Other},
      {"twin-c", FolderEntry::Other},
  };
  const DataRoot root(dir.path() / "root");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folder_entry(instances / c.name), c.kind);
    auto name = root.instance_name(c.name);
    // Only Other is refused. Absent passes as well, so a name that nothing uses yet is still a
    // valid one.
    ASSERT_EQ(name.has_value(), c.kind != FolderEntry::Other);
    if (!name) EXPECT_NE(name.error().get<error::variants::InstanceNotFound>(), nullptr);
  }

  EXPECT_EQ(link_destination(instances / "real"), std::nullopt);
  EXPECT_EQ(link_destination(instances / "absent"), std::nullopt);
  EXPECT_EQ(link_destination(instances / "relative"), fs::canonical(disk / "other").string());
  // There is no folder to resolve to here, so the path the link names is given back instead of
  // nullopt.
  EXPECT_EQ(link_destination(instances / "dangling"), (disk / "gone").string());
}

TEST(Layout, ServerFilesSitInTheServerFolderAndTheProcessFilesInItsRuntime) {
  const auto p = server_paths("/d", *util::SafeName::from("srv"));
  EXPECT_EQ(p.dir, fs::path("/d/servers/srv"));
  EXPECT_EQ(p.server_json, fs::path("/d/servers/srv/server.json"));
  EXPECT_EQ(p.runtime, fs::path("/d/servers/srv/runtime"));
  EXPECT_EQ(p.mods, fs::path("/d/servers/srv/runtime/mods"));
  EXPECT_EQ(p.plugins, fs::path("/d/servers/srv/runtime/plugins"));
  EXPECT_EQ(p.logs, fs::path("/d/servers/srv/runtime/logs"));
  EXPECT_EQ(p.pid_file, fs::path("/d/servers/srv/runtime/server.pid"));
  // The import folder sits beside the server folders, not inside one; its prefix keeps it apart
  // from a server named x1.
  EXPECT_EQ(server_import_temp_dir("/d", *util::SafeName::from("x1")),
            fs::path("/d/servers/.tmp-import-x1"));
}

TEST(KnownFolders, ComeFromTheXdgVariablesWithTheHomeFolderBehindThem) {
  TempDataRoot env;
  EXPECT_EQ(default_dir(), env.default_data_root());
  EXPECT_EQ(local_dir(), env.state_home() / "com.quarnel.app");
  EXPECT_EQ(data_location_pointer_path(), env.default_data_root() / "data-location.json");
  EXPECT_EQ(recovery_dir(), env.state_home() / "com.quarnel.app" / "recovery");

  // Relative XDG values are ignored in favour of the home folder's defaults.
  ::setenv("XDG_DATA_HOME", "rel/data", 1);
  ::setenv("XDG_STATE_HOME", "", 1);
  // The answers change within one process, so the variables are not read once and kept. An empty
  // value falls back to the home folder just as a relative one does.
  EXPECT_EQ(default_dir(), env.home() / ".local/share/com.quarnel.app");
  EXPECT_EQ(recovery_dir(), env.home() / ".local/state/com.quarnel.app/recovery");
}

TEST(OpenDefault, CreatesTheDefaultFolderForItsOwnerOnly) {
  TempDataRoot env;
  auto root = open_default();
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->app_dir(), env.default_data_root());
  EXPECT_EQ(test::mode_of(env.default_data_root()), 0700u);
  // An existing folder is left as it is.
  fs::permissions(env.default_data_root(), fs::perms(0750));
  ASSERT_TRUE(open_default());
  EXPECT_EQ(test::mode_of(env.default_data_root()), 0750u);
}

TEST(WriteGuard, RefusesOnlyARecoverySession) {
  // Passes only while this process has no relocation running or awaiting a restart, since the
  // guard reads that status as well.
  EXPECT_TRUE(reject_if_root_unusable(DataRoot(fs::path("/data"))));
  // Recovery is checked before relocation, so this refusal does not depend on the relocation
  // status.
  auto refused = reject_if_root_unusable(recovery_root("/d", "/r/1"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<error::variants::DataLocationUnavailable>(), nullptr);
  EXPECT_EQ(
      refused.error().message(),
      "your data folder is unavailable; reconnect it and restart before creating or launching");
}

}  // namespace
}  // namespace quarnel::data_root
