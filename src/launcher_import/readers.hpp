#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/foreign_instance.hpp"
#include "launcher_import/model.hpp"

// The six readers of other launchers' instances, their registry and default folders.
namespace quarnel::launcher_import {

namespace fs = std::filesystem;

class RorodozuReader {
 public:
  virtual ~RorodozuReader() = default;
  virtual ForeignRorodozu kind() const = 0;
  virtual std::vector<fs::path> default_roots() const = 0;
  virtual bool looks_like(const fs::path& folder) const = 0;
  virtual Result<ForeignInstance> read(const fs::path& folder) const = 0;
  virtual std::vector<ForeignInstance> scan(const fs::path& root) const = 0;
};

// MultiMC family, official launcher, CurseForge app, ATLauncher, Modrinth App, xmcl.
std::vector<std::unique_ptr<RorodozuReader>> reader_registry();

// The ten candidate folders, from XDG_DATA_HOME, XDG_CONFIG_HOME and HOME.
std::vector<fs::path> rorodozu_default_root();
bool roots_filter_prism(const fs::path& p);
bool roots_filter_atlauncher(const fs::path& p);
bool roots_filter_modrinth(const fs::path& p);
bool roots_filter_curseforge(const fs::path& p);
bool roots_filter_xmcl(const fs::path& p);
bool is_game_folder_root(const fs::path& p);  // last component ".minecraft" or "minecraft"
std::vector<fs::path> xmcl_default_roots();

// Every instance directly under `root` that `reader` reads.
std::vector<ForeignInstance> scan_instance_root(const RorodozuReader& reader, const fs::path& root);

// A reader of one folder per instance under its roots.
class FolderReader : public RorodozuReader {
 public:
  std::vector<ForeignInstance> scan(const fs::path& root) const override {
    return scan_instance_root(*this, root);
  }
};

// The default folders `keep` accepts, in order.
std::vector<fs::path> filtered_default_roots(bool (*keep)(const fs::path&));

// ---- reader details shared with tests and with the plain game folder reader ----

std::optional<std::string> ini_value(std::string_view text, std::string_view key);

struct LibraryCoordinate {
  std::string group;
  std::string artifact;
  std::optional<std::string> version;
};
std::optional<LibraryCoordinate> split_library_coordinate(std::string_view name);
bool is_release_like(std::string_view id);
std::optional<std::string> read_rorodozu_profiles(const fs::path& game_folder);

// One row of the Modrinth App's profiles table.
struct ProfileRow {
  std::string path;
  std::string name;
  std::string game_version;
  std::string mod_loader;
  std::optional<std::string> mod_loader_version;
  std::optional<std::uint32_t> override_mc_memory_max;
};
// The installed profiles of an app.db, read from a private copy so the app's folder is left
// exactly as it was. `busy_ms` is how long a locked database is waited for.
std::vector<ProfileRow> load_profile_rows(const fs::path& app_db, int busy_ms = 5000);

std::unique_ptr<RorodozuReader> make_multimc_reader();
std::unique_ptr<RorodozuReader> make_official_reader();
std::unique_ptr<RorodozuReader> make_curseforge_reader();
std::unique_ptr<RorodozuReader> make_atlauncher_reader();
std::unique_ptr<RorodozuReader> make_modrinth_reader();
std::unique_ptr<RorodozuReader> make_xmcl_reader();

// The loader most jars of a mods folder declare; none when there is no clear answer.
std::optional<LoaderKind> detect_loader_from_mods(const fs::path& mods_folder);

}  // namespace quarnel::launcher_import
