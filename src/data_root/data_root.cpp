/*
 * Finds the data, state and recovery folders, joins the fixed paths under a root, and decides
 * which entries count as folders of their own. open_default names the default folder, has
 * create_private_dir make it, and wraps it in a DataRoot. An instance id given as text first
 * passes instance_name, which checks the disk through folder_entry; the overload taking a SafeName
 * only joins names. recovery_dir alone keeps something between calls, the temporary folder it
 * made.
 */
#include "data_root/data_root.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/fs_entry.hpp"
#include "platform/xdg_dirs.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

DataRoot::DataRoot(fs::path root) {
  // The copy has to come first, since the next line moves `root` away.
  state_.root = root;
  state_.home = std::move(root);
}

DataRoot::DataRoot(DataRootState state) : state_(std::move(state)) {}

Result<util::SafeName> DataRoot::instance_name(std::string_view instance_id) const {
  auto name = util::SafeName::from(instance_id);
  // The name is tested first because `*name` needs a value. Absent passes, so a valid id with no
  // folder on disk still gets its name.
  if (!name || folder_entry(instance_dir(*name)) == FolderEntry::Other)
    return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return std::move(*name);
}

Result<fs::path> DataRoot::instance_dir(std::string_view instance_id) const {
  auto name = instance_name(instance_id);
  if (!name) return error::fail(std::move(name.error()));
  return instance_dir(*name);
}

fs::path DataRoot::instance_dir(const util::SafeName& instance_id) const {
  return instances_dir() / instance_id.str();
}

ServerPaths server_paths(const fs::path& root, const util::SafeName& server_id) {
  const fs::path dir = root / "servers" / server_id.str();
  const fs::path runtime = dir / "runtime";
  return {.dir = dir,
          .server_json = dir / "server.json",
          .runtime = runtime,
          .mods = runtime / "mods",
          .plugins = runtime / "plugins",
          .logs = runtime / "logs",
          .pid_file = runtime / "server.pid"};
}

namespace {

// `path` is `folder` or lies inside it; both are canonical.
bool within(const fs::path& path, const fs::path& folder) {
  // The comparison goes by whole path parts: /a/b against /a gives "b" and /a against itself gives
  // ".", both within, while /a/bc against /a/b gives "../bc", which is not.
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

FolderEntry folder_entry(const fs::path& entry) {
  struct stat own {};
  // lstat looks at a link itself, not its target, so links reach the checks below. Any failure,
  // not just a missing entry, counts as Absent.
  if (::lstat(entry.c_str(), &own) != 0) return FolderEntry::Absent;
  if (S_ISDIR(own.st_mode)) return FolderEntry::Own;
  if (!S_ISLNK(own.st_mode)) return FolderEntry::Other;
  std::error_code target_ec, folder_ec;
  const fs::path target = fs::canonical(entry, target_ec);
  // The folder is resolved too, since it may itself be reached through a link and `within`
  // compares names only.
  const fs::path folder = fs::canonical(entry.parent_path(), folder_ec);
  if (target_ec || folder_ec || !fs::is_directory(target, target_ec)) return FolderEntry::Other;
  if (within(target, folder) || within(folder, target)) return FolderEntry::Other;
  // Two links to one folder elsewhere: the first by name is its entry, the others show it again.
  const std::string name = entry.filename().string();
  // Directory order is unspecified, so the names decide. With links "a" and "b" to one folder
  // elsewhere, checking "b" meets "a" and gives Other, while checking "a" skips "b" and gives Own.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string() >= name || !it->is_symlink(ec)) continue;
    const fs::path other = fs::canonical(it->path(), ec);
    if (!ec && other == target) return FolderEntry::Other;
    // An earlier link that leads nowhere sets `ec`, which would otherwise end the scan before the
    // remaining names.
    ec.clear();
  }
  return FolderEntry::Own;
}

std::optional<std::string> link_destination(const fs::path& entry) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(entry, ec))) return std::nullopt;
  const fs::path target = fs::canonical(entry, ec);
  // A link to nothing: its own text, joined onto its folder when relative.
  return platform::link_target_text(ec ? entry.parent_path() / fs::read_symlink(entry, ec)
                                       : target);
}

fs::path server_import_temp_dir(const fs::path& root, const util::SafeName& suffix) {
  return root / "servers" / (".tmp-import-" + suffix.str());
}

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path p(value);
  // Relative XDG values are invalid and must be ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<fs::path> default_dir() {
  auto base = platform::xdg_base_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / kIdentifier;
}

std::optional<fs::path> local_dir() {
  auto base = platform::xdg_base_dir("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / kIdentifier;
}

std::optional<fs::path> data_location_pointer_path() {
  auto dir = default_dir();
  if (!dir) return std::nullopt;
  return *dir / "data-location.json";
}

fs::path recovery_dir() {
  if (auto local = local_dir()) return *local / "recovery";
  if (auto def = default_dir()) return *def / "recovery";
  // No home at all: a fresh owner-only folder, made once so every caller sees the same one.
  static std::once_flag once;
  static fs::path made;
  std::call_once(once, [] {
    fs::path tmp = absolute_env("TMPDIR").value_or("/tmp");
    std::string pattern = (tmp / "quarnel-recovery-XXXXXX").string();
    // mkdtemp replaces the X's in place, so after success `pattern` holds the real name.
    if (::mkdtemp(pattern.data())) {
      made = pattern;
    } else {
      // Creating the session folder under it will fail and say so; data goes nowhere.
      made = tmp / "quarnel-recovery-unavailable" / "recovery";
    }
  });
  return made;
}

fs::path default_root() { return default_dir().value_or(fs::path()); }

std::error_code create_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    // Missing parents get the usual default mode; only the last folder is made with 0700.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    // errno is saved before is_directory can change it. EEXIST with a folder there means it
    // appeared since the first check, which counts as success; a file of that name is still an
    // error.
    const int err = errno;
    if (err == EEXIST && fs::is_directory(dir, ec)) return {};
    return {err, std::generic_category()};
  }
  return {};
}

Result<DataRoot> open_default() {
  const auto root = default_dir();
  if (!root) {
    return error::fail(
        error::variants::Io{.path = "<default>", .details = "no home folder is known"});
  }
  if (const auto ec = create_private_dir(*root))
    return error::fail(error::io_error(root->string(), ec));
  return DataRoot(*root);
}

}  // namespace quarnel::data_root
