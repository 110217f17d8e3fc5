#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_root/location/fallback.hpp"
#include "error/error.hpp"
#include "util/safe_id.hpp"

namespace quarnel::data_root {

// What start-up decided about where data lives. Filled once and never changed while the process
// runs: moving or adopting a data root takes effect at the next start.
struct DataRootState {
  std::optional<Fallback> fallback;  // present only in a recovery session
  std::filesystem::path root;        // the resolved root; the default folder in a recovery session
  std::optional<std::filesystem::path> configured;  // what data-location.json names, usable or not
  std::filesystem::path home;  // the launcher's own log, updates and web-view data
  std::optional<std::filesystem::path> session_dir;        // a recovery session's throw-away folder
  std::optional<std::filesystem::path> owned_session_dir;  // the same, when this process made it
};

// The folder everything Quarnel keeps lives under, and the fixed paths inside it. The path
// functions only join names; none touches the disk but the checked instance lookups.
class DataRoot {
 public:
  // An ordinary session whose data and own files are all in `root`.
  explicit DataRoot(std::filesystem::path root);
  explicit DataRoot(DataRootState state);

  const DataRootState& state() const { return state_; }
  const std::filesystem::path& root() const { return state_.root; }
  bool in_recovery() const { return state_.fallback.has_value(); }
  const std::optional<Fallback>& fallback() const { return state_.fallback; }
  const std::optional<std::filesystem::path>& configured() const { return state_.configured; }

  // Where this process reads and writes data: the session folder in a recovery session, else root.
  const std::filesystem::path& app_dir() const {
    return state_.session_dir ? *state_.session_dir : state_.root;
  }
  std::filesystem::path app_file() const { return app_dir() / "app.json"; }
  std::filesystem::path account_json_path() const { return app_dir() / "account.json"; }
  std::filesystem::path instances_dir() const { return app_dir() / "instances"; }
  std::filesystem::path versions_dir() const { return app_dir() / "versions"; }
  std::filesystem::path libraries_dir() const { return app_dir() / "libraries"; }
  std::filesystem::path assets_dir() const { return app_dir() / "assets"; }
  std::filesystem::path jres_dir() const { return app_dir() / "jres"; }
  std::filesystem::path l10n_dir() const { return app_dir() / "l10n"; }
  std::filesystem::path mods_cache_file() const {
    return app_dir() / "mods-cache" / "summaries.json";
  }
  std::filesystem::path jar_scans_cache_path() const {
    return app_dir() / "mods-cache" / "jar-scans.json";
  }
  std::filesystem::path skin_library_dir() const { return app_dir() / "skin_library"; }
  std::filesystem::path capes_dir() const { return app_dir() / "capes"; }
  std::filesystem::path skins_dir() const { return app_dir() / "skins"; }
  std::filesystem::path servers_dir() const { return app_dir() / "servers"; }

  // The one instance's folder. Ids come from the front end, so an id that is not a safe folder
  // name (util::is_safe_folder_name) is refused as an instance that does not exist, and so is one
  // whose entry in the instances folder is no folder of its own (folder_entry), which the instance
  // list skips.
  Result<util::SafeName> instance_name(std::string_view instance_id) const;
  Result<std::filesystem::path> instance_dir(std::string_view instance_id) const;
  std::filesystem::path instance_dir(const util::SafeName& instance_id) const;
  std::filesystem::path instance_json(const util::SafeName& id) const {
    return instance_dir(id) / "instance.json";
  }
  std::filesystem::path minecraft_dir(const util::SafeName& id) const {
    return instance_dir(id) / ".minecraft";
  }
  std::filesystem::path instance_mods_dir(const util::SafeName& id) const {
    return minecraft_dir(id) / "mods";
  }
  std::filesystem::path natives_dir(const util::SafeName& id) const {
    return instance_dir(id) / "natives";
  }
  std::filesystem::path instance_logs_dir(const util::SafeName& id) const {
    return instance_dir(id) / "logs";
  }
  std::filesystem::path instance_icon_ico_path(const util::SafeName& id) const {
    return instance_dir(id) / "icon.ico";
  }
  std::filesystem::path instance_icon_png_path(const util::SafeName& id) const {
    return instance_dir(id) / "icon.png";
  }

  // The launcher's own folders stay out of a recovery session's throw-away folder.
  const std::filesystem::path& home() const { return state_.home; }
  std::filesystem::path app_logs_dir() const { return state_.home / "logs"; }
  std::filesystem::path logs_dir() const { return app_logs_dir(); }
  std::filesystem::path updates_dir() const { return state_.home / "updates"; }
  std::filesystem::path webview_dir() const { return state_.home / "webview"; }

 private:
  DataRootState state_;
};

// One local dedicated server's fixed paths. server.json sits in the server's folder, everything
// the server process itself touches in its runtime folder.
struct ServerPaths {
  std::filesystem::path dir;
  std::filesystem::path server_json;
  std::filesystem::path runtime;
  std::filesystem::path mods;
  std::filesystem::path plugins;
  std::filesystem::path logs;
  std::filesystem::path pid_file;
};
ServerPaths server_paths(const std::filesystem::path& root, const util::SafeName& server_id);

// What stands under one name directly inside the instances or servers folder.
enum class FolderEntry {
  Absent,  // nothing there, or nothing that can be looked at
  Own,     // a folder of its own: a real folder, or a link a player made to a folder elsewhere
  Other,   // a file, a link to nothing or to a file, a link back into the folder or around it, or
           // a link to the folder an entry earlier by name already leads to
};
// A link into its own folder, or a second link to one folder elsewhere, would show one folder
// under two ids, each with its own claims; one to a folder that holds it would hold itself.
FolderEntry folder_entry(const std::filesystem::path& entry);

// Where the link at `entry` leads, every link on the way resolved, as the player reads it: the
// folder that stays when the link is deleted. Nullopt when `entry` is no link.
std::optional<std::string> link_destination(const std::filesystem::path& entry);

// The staging folder of a server import; the server list skips ".tmp-import-" entries.
std::filesystem::path server_import_temp_dir(const std::filesystem::path& root,
                                             const util::SafeName& suffix);

// The application identifier: our folder's name under the data and state folders.
inline constexpr std::string_view kIdentifier = "com.quarnel.app";

// $XDG_DATA_HOME/com.quarnel.app ($HOME/.local/share when unset or relative), built afresh on
// every call. Absent when no home folder can be found at all.
std::optional<std::filesystem::path> default_dir();
// $XDG_STATE_HOME/com.quarnel.app ($HOME/.local/state when unset or relative).
std::optional<std::filesystem::path> local_dir();
// data-location.json in the default folder, never in a relocated root.
std::optional<std::filesystem::path> data_location_pointer_path();
// Where recovery sessions live: "recovery" under the local folder, else under the default folder,
// else a private folder made once per process under the temporary folder. Never relative to the
// working directory, where a session would write into whatever folder the launcher started in.
std::filesystem::path recovery_dir();

// The default folder, or an empty path when it cannot be named (open_default then fails).
std::filesystem::path default_root();

// Creates `dir` owner-only (0700) when missing, with any missing parents; an existing folder is
// left as it is.
std::error_code create_private_dir(const std::filesystem::path& dir);

// The default folder as an ordinary data root, created owner-only when missing.
Result<DataRoot> open_default();

}  // namespace quarnel::data_root
