/*
 * Walks a folder tree with a stack of listings instead of recursion. list_folder reads a folder
 * whole and closes it before walk_tree visits its entries, so the walk holds no folder open during
 * a visit. The two current paths are changed in place: an entry's name is appended before its
 * visit and taken off by leave() when the entry, or the whole folder under it, is done. The first
 * failed listing or visit ends the walk.
 */
#include "platform/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::platform {

namespace fs = std::filesystem;

namespace {

// A folder or link known from d_type is not looked at further and keeps size 0.
struct Listed {
  std::string name;
  TreeEntryKind kind = TreeEntryKind::File;
  std::uint64_t size = 0;
};

struct Failure {
  fs::path path;
  std::error_code code;
};

// Reads errno, so it must be called before another system call, such as close, can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// One folder's entries, each judged by its own metadata (a link is never followed).
std::vector<Listed> list_folder(const fs::path& folder, std::optional<Failure>& failure) {
  std::vector<Listed> out;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    failure = Failure{folder, last_error()};
    return out;
  }
  // On success the stream owns the descriptor and closedir closes it; only the failure branch
  // closes it by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    failure = Failure{folder, last_error()};
    ::close(fd);
    return out;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (!ent) {
      if (errno != 0) failure = Failure{folder, last_error()};
      break;
    }
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    Listed entry{.name = std::string(name)};
    if (ent->d_type == DT_DIR) {
      entry.kind = TreeEntryKind::Folder;
    } else if (ent->d_type == DT_LNK) {
      entry.kind = TreeEntryKind::Link;
    } else {
      // Regular files come here for their size, and so do entries whose type the file system did
      // not report.
      struct stat st {};
      if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = Failure{folder / name, last_error()};
        break;
      }
      entry.kind = S_ISDIR(st.st_mode)   ? TreeEntryKind::Folder
                   : S_ISLNK(st.st_mode) ? TreeEntryKind::Link
                                         : TreeEntryKind::File;
      entry.size = static_cast<std::uint64_t>(st.st_size);
    }
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

error::Result<void> walk_tree(const fs::path& from, const fs::path& to, const TreeVisitor& visit,
                              const TreeListError& list_error, std::size_t max_depth) {
  struct Level {
    std::vector<Listed> entries;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  fs::path source = from;
  fs::path target = to;
  const bool with_target = !to.empty();
  std::optional<Failure> failure;
  levels.push_back({list_folder(source, failure)});
  if (failure) return error::fail(list_error(failure->path, failure->code));
  const auto leave = [&] {
    source = source.parent_path();
    if (with_target) target = target.parent_path();
  };
  while (!levels.empty()) {
    // This reference is valid only until the stack is pushed or popped.
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      // The top's own name was never appended, so nothing is taken off after the last level.
      if (!levels.empty()) leave();
      continue;
    }
    // Taken out of the listing, so what is done costs nothing more.
    const Listed entry = std::move(level.entries[level.next++]);
    const std::size_t depth = levels.size();
    source /= entry.name;
    if (with_target) target /= entry.name;
    // With a limit of 3, a folder at depth 3 may be entered and files at depth 4 visited, but a
    // folder at depth 4 fails here.
    if (entry.kind == TreeEntryKind::Folder && depth > max_depth)
      return error::fail(
          error::io_failure(source.string(), fmt::format("folders nested more than {} levels deep", max_depth)));
    // The entry refers to `source` and `target`, which change after the visit; a visitor that
    // keeps a path must copy it.
    auto step = visit(TreeEntry{source, target, entry.name, entry.kind, entry.size, depth});
    if (!step) return error::fail(std::move(step.error()));
    // Enter has no effect for a file or link. For a folder the paths stay extended until its level
    // is popped.
    if (entry.kind == TreeEntryKind::Folder && *step == TreeStep::Enter) {
      auto inner = list_folder(source, failure);
      if (failure) return error::fail(list_error(failure->path, failure->code));
      levels.push_back({std::move(inner)});
      continue;
    }
    leave();
  }
  return {};
}

}  // namespace quarnel::platform
