/*
 * Works out which folder of an instance a button refers to and hands it to the desktop to open.
 * Finding a folder and opening it are separate steps: the lookups only return a path or an error,
 * and creating happens just before opening.
 */
#include "instances/paths/folders.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/shell.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

Result<fs::path> addon_folder(const fs::path& instance, mods::ContentKind kind) {
  switch (kind) {
    case mods::ContentKind::Mod:
      return instance / ".minecraft" / "mods";
    case mods::ContentKind::ResourcePack:
      return instance / ".minecraft" / "resourcepacks";
    case mods::ContentKind::Shader:
      return instance / ".minecraft" / "shaderpacks";
    case mods::ContentKind::Datapack:
      // Datapacks sit beside `.minecraft`, not inside it like the other kinds.
      return instance / "datapacks";
    case mods::ContentKind::Plugin:
      break;
  }
  return error::fail(error::variants::ModpackOverridesPathEscape{
      .entry = "plugins (a client instance has no plugins folder)"});
}

Result<fs::path> kept_folder(const fs::path& instance, std::string_view name) {
  const fs::path as_path(name);
  // The name is joined to a path below, so it must not climb out or go deeper. Backslash and colon
  // are refused too, although Linux allows them in file names.
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of("/\\:") == std::string_view::npos &&
                     std::distance(as_path.begin(), as_path.end()) == 1;
  if (!plain) {
    return error::fail(error::variants::ModsInstancePath{.path = std::string(name),
                                                         .details = "not a folder name"});
  }
  const fs::path folder = instance / "quarnel" / "replaced" / as_path;
  struct stat st {};
  // `lstat` does not follow links, so a link to a folder is refused as not being a folder. A
  // missing entry gives an I/O error.
  if (::lstat(folder.c_str(), &st) != 0) {
    return error::fail(error::io_error(folder.string(), std::error_code(errno, std::generic_category())));
  }
  if (!S_ISDIR(st.st_mode)) {
    return error::fail(
        error::variants::ModsInstancePath{.path = folder.string(), .details = "not a folder"});
  }
  return folder;
}

Result<void> open_with_shell(const fs::path& path) {
  if (auto opened = platform::current_shell()->open_path(path); !opened) {
    return error::fail(platform::opener_error(path, opened.error()));
  }
  return {};
}

Result<void> ensure_and_open_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  return open_with_shell(folder);
}

}  // namespace quarnel::instances
