/*
 * Keeps an instance's list of installed packs as JSON and works out where a pack's file may lie.
 * Row changes share one helper that loads the full list, edits it in memory and saves it, while
 * plain reads take no lock. The path half shares no state with that: it judges a name as text
 * first, then the folder on disk with links resolved. Failures come back as error values, so a
 * caller has to test a result before using it.
 */
#include "mods/assets/registry.hpp"

#include <system_error>

#include "ipc/record.hpp"
#include "mods/installed/installed_registry.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::mods::assets {

namespace fs = std::filesystem;
namespace v = error::variants;

fs::path asset_registry_path(const fs::path& instance_dir) { return instance_dir / kRegistryName; }

// The kind's word travels in the error's `entry`. A new kind needs a case of its own, because
// `what` starts null and a std::string must not be built from null.
Result<void> require_asset_kind(ContentKind kind) {
  const char* what = nullptr;
  switch (kind) {
    case ContentKind::ResourcePack:
    case ContentKind::Shader: return {};
    case ContentKind::Mod: what = "mods"; break;
    case ContentKind::Plugin: what = "plugins"; break;
    case ContentKind::Datapack: what = "datapacks"; break;
  }
  return error::fail(v::ModpackOverridesPathEscape{
      .entry = std::string(what) + " (asset commands accept resource packs and shaders only)"});
}

std::string_view kind_folder_name(ContentKind kind) {
  switch (kind) {
    case ContentKind::Mod: return "mods";
    case ContentKind::ResourcePack: return "resourcepacks";
    case ContentKind::Shader: return "shaderpacks";
    case ContentKind::Plugin: return "plugins";
    case ContentKind::Datapack: return "datapacks";
  }
  return "resourcepacks";
}

// Not interchangeable with kind_folder_name: for Mod that one answers "mods", while this path ends
// in "resourcepacks".
fs::path pack_folder(const fs::path& instance_dir, ContentKind kind) {
  return instance_dir / ".minecraft" /
         (kind == ContentKind::Shader ? "shaderpacks" : "resourcepacks");
}

Error asset_registry_error(const fs::path& path, const std::string& details) {
  return v::ModsInstancePath{.path = path.string(), .details = details};
}

Result<std::vector<InstalledAsset>> load_asset_registry(const fs::path& instance_dir) {
  const fs::path file = asset_registry_path(instance_dir);
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    // Absence alone counts as empty. A file that exists but cannot be read has to fail, or the
    // next row change would save a list without its rows.
    if (ec == std::errc::no_such_file_or_directory) return std::vector<InstalledAsset>();
    return error::fail(asset_registry_error(file, platform::os_error_text(ec)));
  }
  auto rows = ipc::read_record<std::vector<InstalledAsset>>(text, kRegistryName);
  if (!rows) {
    const auto* io = rows.error().get<v::Io>();
    return error::fail(v::ModsDecode{.platform = std::string(kRegistryName),
                                     .details = io ? io->details : rows.error().message()});
  }
  return rows;
}

Result<void> save_asset_registry(const fs::path& instance_dir,
                                 const std::vector<InstalledAsset>& rows) {
  const fs::path file = asset_registry_path(instance_dir);
  auto text = ipc::record_file_text(rows, kRegistryName);
  if (!text) {
    const auto* io = text.error().get<v::Io>();
    return error::fail(v::ModsDecode{.platform = std::string(kRegistryName),
                                     .details = io ? io->details : text.error().message()});
  }
  if (const auto ec = util::replace_file(file, *text))
    return error::fail(asset_registry_error(file, platform::os_error_text(ec)));
  return {};
}

// Three outcomes: there, missing, or an error such as denied access, which proves neither. status
// follows links, so a link to a vanished target counts as missing.
Result<bool> asset_registry_missing(const fs::path& instance_dir) {
  const fs::path file = asset_registry_path(instance_dir);
  std::error_code ec;
  (void)fs::status(file, ec);
  if (!ec) return false;
  if (ec == std::errc::no_such_file_or_directory) return true;
  return error::fail(asset_registry_error(file, platform::os_error_text(ec)));
}

Result<std::vector<InstalledAsset>> asset_rows_of_kind(const fs::path& instance_dir,
                                                       ContentKind kind) {
  auto rows = load_asset_registry(instance_dir);
  if (!rows) return rows;
  std::erase_if(*rows, [kind](const InstalledAsset& r) { return r.kind != kind; });
  return rows;
}

namespace {

// The guard has to be a named variable taken before the load and alive through the save; otherwise
// two writers could load the same rows and the later save would drop the earlier one's change. A
// failed load returns before `change` runs, which leaves the file untouched.
template <class Change>
Result<void> locked_asset_change(const fs::path& instance_dir, Change&& change) {
  const auto guard = lock_registry(asset_registry_path(instance_dir));
  auto rows = load_asset_registry(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  change(*rows);
  return save_asset_registry(instance_dir, *rows);
}

}  // namespace

Result<void> add_asset_row(const fs::path& instance_dir, InstalledAsset row) {
  std::vector<InstalledAsset> one;
  one.push_back(std::move(row));
  return add_asset_rows(instance_dir, std::move(one));
}

Result<void> add_asset_rows(const fs::path& instance_dir, std::vector<InstalledAsset> added) {
  return locked_asset_change(instance_dir, [&added](std::vector<InstalledAsset>& rows) {
    for (auto& row : added) {
      // Replacing is erase and append, so a replaced row moves to the end: adding a new A to [A,
      // B] leaves [B, A]. Of two equal keys in `added`, the later wins.
      std::erase_if(rows, [&row](const InstalledAsset& r) {
        return r.kind == row.kind && r.filename == row.filename;
      });
      // Has to follow the erase, whose predicate still reads the filename that this move takes
      // away.
      rows.push_back(std::move(row));
    }
  });
}

Result<void> remove_asset_row(const fs::path& instance_dir, ContentKind kind,
                              std::string_view filename) {
  return locked_asset_change(instance_dir, [&](std::vector<InstalledAsset>& rows) {
    std::erase_if(rows,
                  [&](const InstalledAsset& r) { return r.kind == kind && r.filename == filename; });
  });
}

InstalledAsset new_asset_row(ContentKind kind, std::string filename, std::string_view sha1,
                             std::optional<ModSource> source, std::optional<std::string> project_id,
                             std::optional<std::string> version_id, std::string name,
                             std::string installed_at) {
  InstalledAsset row;
  row.kind = kind;
  row.filename = std::move(filename);
  row.sha1 = util::ascii_lower(sha1);
  row.source = source;
  row.project_id = std::move(project_id);
  row.version_id = std::move(version_id);
  row.name = std::move(name);
  row.installed_at = std::move(installed_at);
  return row;
}

bool plain_relative_entry(std::string_view entry) {
  if (entry.empty() || entry.find('\\') != std::string_view::npos || entry.front() == '/')
    return false;
  if (entry.size() > 1 && entry[1] == ':') return false;
  std::size_t start = 0;
  while (true) {
    // min turns "no more slashes" into the end of the text, so the last part takes the same
    // checks. For "a/b" the parts are [0,1) and [2,3), and the second ends the loop.
    const auto end = std::min(entry.find('/', start), entry.size());
    const auto part = entry.substr(start, end - start);
    // An empty part (a doubled or trailing "/") names the folder itself.
    if (part.empty() || part == "." || part == "..") return false;
    // A NUL would end the name early in a C-string system call, so the name opened would differ
    // from the one checked.
    if (part.find('\0') != std::string_view::npos) return false;
    if (end == entry.size()) return true;
    start = end + 1;
  }
}

Result<fs::path> asset_file_path(const fs::path& instance_dir, ContentKind kind,
                                 std::string_view filename) {
  const auto refuse = [&] {
    return error::fail(v::ModpackOverridesPathEscape{.entry = std::string(filename)});
  };
  if (!plain_relative_entry(filename)) return refuse();
  const std::string rel = std::string(kind_folder_name(kind)) + "/" + std::string(filename);
  if (!plain_relative_entry(rel)) return refuse();
  const fs::path game = instance_dir / ".minecraft";
  const fs::path path = game / rel;
  const fs::path parent = path.parent_path();
  std::error_code ec;
  (void)fs::status(parent, ec);
  if (ec) return path;  // not there yet: nothing a link could redirect
  // Both sides are resolved, because the instance itself may lie behind a link; a resolved parent
  // compared with an unresolved game folder would refuse good paths.
  const auto real_game = fs::canonical(game, ec);
  if (ec) return error::fail(v::ModsInstancePath{.path = game.string(),
                                                 .details = platform::os_error_text(ec)});
  const auto real_parent = fs::canonical(parent, ec);
  if (ec) return error::fail(asset_registry_error(parent, platform::os_error_text(ec)));
  const auto inside = real_parent.lexically_relative(real_game);
  // With the game at /g/.minecraft, a parent resolving to /g/.minecraft/shaderpacks gives
  // "shaderpacks" and passes, while one resolving to /tmp/x gives "../../tmp/x" and is refused.
  // Empty means no relative path exists, as between two drives.
  if (inside.empty() || *inside.begin() == "..") return refuse();
  // The last component is not examined, so the file itself may still be a link; a caller that must
  // not follow one has to check for it.
  return path;
}

std::string name_without_zip(std::string_view filename) {
  // Five characters at least, so that something remains: "a.zip" becomes "a", but ".zip" stays
  // whole.
  if (filename.size() >= 5 && filename.ends_with(".zip"))
    return std::string(filename.substr(0, filename.size() - 4));
  return std::string(filename);
}

}  // namespace quarnel::mods::assets
