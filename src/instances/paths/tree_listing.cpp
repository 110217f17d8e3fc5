/*
 * Lists the files below a folder under slash-separated relative names. One reader opens a folder
 * and classifies its entries; the walk calls it for each folder it takes from an explicit stack
 * and appends to a listing the caller owns. The selection decides where walks start, or that only
 * the top level is taken. Errors travel up as values, and list_tree_files then drops what it had
 * gathered. Names are sorted within a folder but not across the tree.
 */
#include "instances/paths/tree_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs_entry.hpp"
#include "util/utf8.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

// The errno value goes into the generic category, so callers can compare the code with std::errc.
TreeError io_error_in(const fs::path& path, int err) {
  const std::error_code code(err, std::generic_category());
  return TreeError{code, path.string() + ": " + platform::os_error_text(code)};
}

// The name may hold bytes that are not UTF-8, so the path goes through lossy_utf8 before it enters
// the message.
TreeError invalid_name(const fs::path& path, std::string_view why) {
  return TreeError{std::make_error_code(std::errc::invalid_argument),
                   util::lossy_utf8(path.native()) + ": " + std::string(why)};
}

// Closes the folder however the listing ends.
struct DirCloser {
  DIR* dir;
  // closedir also closes the descriptor the stream was made from, so once fdopendir succeeds
  // nothing else may close it.
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

}  // namespace

// Example: "a//b/" adds a, skips the empty part, adds b and stops when nothing is left. Cutting at
// each slash also means that a leading one cannot make /= replace the base.
fs::path join_rel(const fs::path& base, std::string_view rel) {
  fs::path out = base;
  while (!rel.empty()) {
    const std::size_t slash = rel.find('/');
    const std::string_view seg = rel.substr(0, slash);
    if (!seg.empty()) out /= fs::path(std::string(seg));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

tl::expected<std::vector<DirEntryInfo>, TreeError> read_dir_entries(const fs::path& folder,
                                                                    bool check_names, bool sorted) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(io_error_in(folder, errno));
  DirCloser closer{::fdopendir(fd)};
  if (!closer.dir) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return tl::unexpected(io_error_in(folder, err));
  }
  std::vector<DirEntryInfo> out;
  for (;;) {
    // readdir gives null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* ent = ::readdir(closer.dir);
    if (!ent) {
      if (errno != 0) return tl::unexpected(io_error_in(folder, errno));
      break;
    }
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    if (check_names) {
      if (!util::valid_utf8(name)) return tl::unexpected(invalid_name(folder / name, "the name is not valid Unicode"));
      if (name.find('\\') != std::string_view::npos) {
        return tl::unexpected(invalid_name(
            folder / name, "the name has a backslash, which Windows reads as a folder separator"));
      }
    }
    DirEntryInfo info{.name = std::string(name), .kind = DirEntryKind::File, .size = 0};
    // Folders need no size; everything else is looked at once, relative to the open folder.
    if (ent->d_type == DT_DIR) {
      info.kind = DirEntryKind::Dir;
    } else if (ent->d_type == DT_LNK) {
      info.kind = DirEntryKind::Link;
    } else {
      // Reached by files and also by entries whose type the file system did not report, so the
      // mode test below can still find a folder or a link.
      struct stat st {};
      if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return tl::unexpected(io_error_in(folder / name, errno));
      }
      info.kind = S_ISDIR(st.st_mode)   ? DirEntryKind::Dir
                  : S_ISLNK(st.st_mode) ? DirEntryKind::Link
                                        : DirEntryKind::File;
      info.size = static_cast<std::uint64_t>(st.st_size);
      // Example: 5 s and 250000000 ns give 5250.
      info.modified_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
    out.push_back(std::move(info));
  }
  if (sorted) {
    std::stable_sort(out.begin(), out.end(),
                     [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  }
  return out;
}

tl::expected<void, TreeError> walk_tree_files(const fs::path& folder, std::string_view rel,
                                              TreeListing& out) {
  std::vector<std::pair<fs::path, std::string>> stack;
  stack.emplace_back(folder, std::string(rel));
  while (!stack.empty()) {
    // Moved out before the pop, since pop_back destroys the element and the pushes below may
    // reallocate the stack.
    auto [dir, dir_rel] = std::move(stack.back());
    stack.pop_back();
    auto entries = list_dir_entries(dir);
    if (!entries) return tl::unexpected(std::move(entries.error()));
    for (auto& e : *entries) {
      switch (e.kind) {
        case DirEntryKind::Dir:
          // The last folder pushed is read first: with a and b side by side, everything under b is
          // listed before the files of a.
          stack.emplace_back(dir / e.name, dir_rel + "/" + e.name);
          break;
        case DirEntryKind::File:
          out.files.push_back({dir_rel + "/" + e.name, e.size});
          break;
        case DirEntryKind::Link:
          ++out.links_skipped;
          break;
      }
    }
  }
  return {};
}

tl::expected<TreeListing, TreeError> list_tree_files(const fs::path& root, std::string_view rel,
                                                     const TreeSelection& selection) {
  const fs::path base = join_rel(root, rel);
  TreeListing out;
  const std::string prefix(rel);
  if (std::holds_alternative<TreeSelection::Whole>(selection.value)) {
    if (auto walked = walk_tree_files(base, rel, out); !walked) {
      return tl::unexpected(std::move(walked.error()));
    }
    return out;
  }
  auto entries = list_dir_entries(base);
  if (!entries) return tl::unexpected(std::move(entries.error()));
  if (const auto* pre = std::get_if<TreeSelection::Prefixed>(&selection.value)) {
    for (const auto& e : *entries) {
      const bool match = std::any_of(pre->names.begin(), pre->names.end(), [&](const auto& n) {
        // Compares at most n.size() bytes, so "mods-old" matches the prefix "mods" while the
        // shorter "mod" does not; an empty prefix matches every name.
        return e.name.compare(0, n.size(), n) == 0;
      });
      // Links are counted only when their name matches, unlike in the other two selections.
      if (!match || e.kind == DirEntryKind::File) continue;
      if (e.kind == DirEntryKind::Link) {
        ++out.links_skipped;
        continue;
      }
      if (auto walked = walk_tree_files(base / e.name, prefix + "/" + e.name, out); !walked) {
        return tl::unexpected(std::move(walked.error()));
      }
    }
    return out;
  }
  for (const auto& e : *entries) {
    if (e.kind == DirEntryKind::File) out.files.push_back({prefix + "/" + e.name, e.size});
    if (e.kind == DirEntryKind::Link) ++out.links_skipped;
  }
  return out;
}

}  // namespace quarnel::instances
