/*
 * Answers two questions about paths: whether the game's Java can represent one under the inherited
 * locale, and whether a file may be saved at a place the user chose. For the second, paths are
 * resolved through links first and then compared with the program, data and app-data folders. A
 * save is refused when one of these folders is unknown, so a failed lookup never widens what is
 * allowed.
 */
#include "instances/paths/path_safety.hpp"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "platform/current_exe.hpp"
#include "util/utf8.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

bool path_fits_system_encoding(const fs::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return true;
  // Java takes its file-name encoding from the locale the game inherits, not from ours.
  const char* locale = nullptr;
  // The usual POSIX precedence: the first variable that is set and not empty decides, even if a
  // later one names UTF-8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // With no locale at all the string stays empty, and only plain ASCII paths pass.
  std::string lower = locale ? locale : "";
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Matches both spellings, as in `en_US.UTF-8` and `de_DE.utf8`. Under another locale such as
  // `C`, a single byte of 0x80 or above makes the path unfit.
  if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos) return true;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

PathStatus game_dir_status(const data_root::DataRoot& root, const util::SafeName& id) {
  if (path_fits_system_encoding(root.minecraft_dir(id))) return PathStatus::Ok;
  // Tells which part is to blame: if the instances folder fits, the problem lies in the instance's
  // own part of the path.
  return path_fits_system_encoding(root.instances_dir()) ? PathStatus::InstanceDir
                                                         : PathStatus::DataRoot;
}

namespace {

// Climbs from the full path to the nearest existing ancestor, makes that canonical and appends the
// part that was cut off. If `/data/x` links to `/srv`, then `/data/x/new/f` becomes `/srv/new/f`
// even though `new` does not exist yet.
fs::path resolve_from(const fs::path& path, int depth) {
  const fs::path normal = path.lexically_normal();
  fs::path existing = normal;
  fs::path rest;
  std::error_code ec;
  while (!existing.empty()) {
    // Looks at the link itself, so a dangling link counts as existing and is not skipped as a
    // missing name.
    const auto status = fs::symlink_status(existing, ec);
    if (fs::exists(status)) {
      const fs::path canonical = fs::canonical(existing, ec);
      if (!ec) return rest.empty() ? canonical : canonical / rest;
      // A link to something that does not exist yet: where it leads is where a write lands.
      if (fs::is_symlink(status) && depth < 40) {
        const fs::path target = fs::read_symlink(existing, ec);
        if (!ec) {
          // A relative target is meant from the folder that holds the link. The depth limit above
          // ends links that point at each other.
          const fs::path next = target.is_absolute() ? target : existing.parent_path() / target;
          return resolve_from(rest.empty() ? next : next / rest, depth + 1);
        }
      }
    }
    // The parent of `/` is `/` again, so the loop would not end without this check.
    if (!existing.has_relative_path()) break;
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  return path;
}

}  // namespace

fs::path resolve_existing_prefix(const fs::path& path) { return resolve_from(path, 0); }

namespace {

std::string lowered(const fs::path& p) {
  std::string s = p.string();
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return s;
}

Error refusal(std::string_view dest, std::string details) {
  return Error(error::variants::Io{.path = std::string(dest), .details = std::move(details)});
}

}  // namespace

// Compares whole components, so `/data/app` does not contain `/data/application`. The folder
// counts as within itself, and names differing only in ASCII case are treated as equal.
bool path_is_within(const fs::path& folder, const fs::path& path) {
  const fs::path f = lowered(resolve_existing_prefix(folder));
  const fs::path p = lowered(resolve_existing_prefix(path));
  if (f == p) return true;
  auto fi = f.begin();
  auto pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty() && std::next(fi) == f.end()) return true;  // a trailing separator
    if (pi == p.end() || *fi != *pi) return false;
  }
  return true;
}

ProtectedFolders protected_folders(const data_root::DataRoot& root) {
  ProtectedFolders folders;
  std::error_code ec;
  const fs::path exe = platform::current_exe(ec);
  // A folder that cannot be found stays unset, which the save check below treats as a reason to
  // refuse.
  if (!ec && exe.has_parent_path()) folders.program = exe.parent_path();
  if (!root.app_dir().empty()) folders.data = root.app_dir();
  folders.app_data = data_root::default_dir();
  return folders;
}

// Runs the checks on the text first and those that touch the disk last. `extensions` are given
// without their dot.
Result<void> validate_save_destination(const ProtectedFolders& folders, std::string_view dest,
                                       const std::optional<fs::path>& allowed,
                                       std::span<const std::string_view> extensions) {
  if (dest.empty()) return error::fail(refusal(dest, "empty destination path"));
  const fs::path path(dest);
  if (!path.is_absolute()) return error::fail(refusal(dest, "destination must be an absolute path"));
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !util::valid_utf8(name)) {
    return error::fail(refusal(dest, "destination has no readable file name"));
  }
  if (name.back() == '.' || name.back() == ' ') {
    return error::fail(refusal(dest, "destination file name must not end with a dot or a space"));
  }
  const auto dot = name.rfind('.');
  // Takes what follows the last dot, so `a.tar.gz` is judged by `gz`; case is ignored on both
  // sides.
  const std::string ext = dot == std::string::npos ? std::string() : lowered(name.substr(dot + 1));
  const bool ext_ok = dot != std::string::npos &&
                      std::any_of(extensions.begin(), extensions.end(), [&](std::string_view e) {
                        return lowered(std::string(e)) == ext;
                      });
  if (!ext_ok) {
    std::string joined;
    // For `zip` and `mrpack` the message ends in ".zip or .mrpack".
    for (const auto e : extensions) joined += (joined.empty() ? "" : " or .") + std::string(e);
    return error::fail(refusal(dest, "destination must end in ." + joined));
  }
  const std::pair<const char*, const std::optional<fs::path>*> roots[] = {
      {"program", &folders.program}, {"data", &folders.data}, {"app-data", &folders.app_data}};
  // `allowed` is an exception to the protected folders: a path inside it passes even when it also
  // lies in one of them.
  const bool inside_allowed = allowed && path_is_within(*allowed, path);
  for (const auto& [label, folder] : roots) {
    // Applies even to a path inside `allowed`, since it comes before that exception is considered.
    if (!*folder) {
      return error::fail(
          refusal(dest, fmt::format("cannot locate the Quarnel {} directory to check against", label)));
    }
    if (!inside_allowed && path_is_within(**folder, path)) {
      return error::fail(
          refusal(dest, fmt::format("refusing to write inside the Quarnel {} directory", label)));
    }
  }
  return {};
}

}  // namespace quarnel::instances
