/*
 * Answers questions about folders by asking the file system afresh on each call; nothing is cached
 * between calls. Failures come back as values, and the functions differ in how they treat them:
 * the yes-or-no questions turn errors into an answer, while the probes and the size walk keep the
 * system's message. The path comparisons all go through normalized, so links and relative paths
 * are resolved before components are compared.
 */
#include "data_root/folders/folder_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "data_root/log.hpp"
#include "platform/tree_walk.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

// The type is read without following links, so a link to a directory takes the plain remove branch
// and its target is left alone. Not-found is checked again at the end because the entry may vanish
// between the look and the removal.
std::error_code remove_entry(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (ec) return is_not_found(ec) ? std::error_code() : ec;
  if (st.type() == fs::file_type::directory) {
    // remove_all removes links inside the tree and does not follow them.
    fs::remove_all(path, ec);
  } else {
    fs::remove(path, ec);
  }
  return is_not_found(ec) ? std::error_code() : ec;
}

ProbeOutcome write_probe(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a directory, so the folder cannot exist either.
    // Other errors, such as a denied search permission, do not settle whether it exists and become
    // Unknown.
    if (errno == ENOENT || errno == ENOTDIR) return {ProbeOutcome::Missing{}};
    return {ProbeOutcome::Unknown{last_error().message()}};
  }
  if (!S_ISDIR(st.st_mode)) return {ProbeOutcome::NotAFolder{}};
  // The name is fixed and the open below does not ask for exclusive creation, so a probe file left
  // by an earlier run is reused instead of making the folder look unwritable.
  const fs::path probe = folder / ".quarnel-write-probe";
  // O_NOFOLLOW: a link planted under the probe's name must not make us create its target.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {ProbeOutcome::NotWritable{last_error().message()}};
  ::close(fd);
  // Creating the file already answered the question, so a failed delete is logged and the result
  // stays Writable.
  if (::unlink(probe.c_str()) != 0) {
    log_line("[data-root] write probe left behind in " + folder.string() + ": " +
             last_error().message());
  }
  return {ProbeOutcome::Writable{}};
}

bool is_data_root(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder / "instances", ec)) return false;
  std::ifstream in(folder / "app.json", std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Tells a read error apart from the normal end of the file, so a partial text is not parsed.
  if (in.bad()) return false;
  // With exceptions turned off, invalid JSON gives a discarded value. Valid JSON such as [1, 2]
  // passes that check and is rejected by is_object.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  return !doc.is_discarded() && doc.is_object();
}

bool has_data(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "app.json", ec) || fs::is_directory(folder / "instances", ec);
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return is_not_found(ec);
  return it == fs::directory_iterator();
}

std::optional<FolderProblem> probe_data_folder(const fs::path& folder) {
  std::error_code ec;
  const auto st = fs::status(folder, ec);
  if (ec && !is_not_found(ec)) return FolderProblem{FolderProblem::Unreadable{ec.message()}};
  if (st.type() == fs::file_type::not_found) return FolderProblem{FolderProblem::Missing{}};
  if (st.type() != fs::file_type::directory) return FolderProblem{FolderProblem::NotAFolder{}};
  // One marker is enough. The links themselves are looked at, so even a dangling instances link
  // counts, and an error other than not-found stops the search as Unreadable rather than being
  // taken for absence.
  for (const char* marker : {"app.json", "instances"}) {
    static_cast<void>(fs::symlink_status(folder / marker, ec));
    if (!ec) return std::nullopt;
    if (!is_not_found(ec)) return FolderProblem{FolderProblem::Unreadable{ec.message()}};
  }
  return FolderProblem{FolderProblem::NotADataRoot{}};
}

// The path is made absolute first, so a relative path that does not exist yet can still be
// compared with an absolute one. If resolving fails, the path is only tidied as text.
fs::path normalized(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return path.lexically_normal();
  return out;
}

bool same_folder(const fs::path& a, const fs::path& b) { return normalized(a) == normalized(b); }

// Comparing whole components keeps /data from containing /data-old, which a plain text prefix
// would accept. A path that ends before outer does is not inside it.
bool same_or_inside(const fs::path& outer, const fs::path& path) {
  const fs::path o = normalized(outer);
  const fs::path p = normalized(path);
  auto oi = o.begin();
  auto pi = p.begin();
  for (; oi != o.end(); ++oi, ++pi) {
    // A trailing separator shows up as an empty last component.
    if (oi->empty() && std::next(oi) == o.end()) return true;
    if (pi == p.end() || *oi != *pi) return false;
  }
  return true;
}

// Links are resolved first so that parent_path names the real parent of the target, not the folder
// holding the link. A device number that differs from the parent's marks a mount point; if either
// cannot be read, the answer is false.
bool is_filesystem_root(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  if (ec) p = path;
  if (!p.has_relative_path()) return true;
  struct stat self {
  }, parent{};
  if (::stat(p.c_str(), &self) != 0 || ::stat(p.parent_path().c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

// Adds up sizes in the visitor and returns the total only if the walk completes. A link whose
// length cannot be read adds nothing and does not fail the walk.
Result<std::uint64_t> tree_size_estimate(const fs::path& folder) {
  std::uint64_t total = 0;
  const auto visit = [&](const platform::TreeEntry& e) -> Result<platform::TreeStep> {
    if (e.kind == platform::TreeEntryKind::File) {
      total += e.size;
    } else if (e.kind == platform::TreeEntryKind::Link) {
      struct stat st {};
      if (::lstat(e.from.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    return platform::TreeStep::Enter;
  };
  auto walked = platform::walk_tree(folder, {}, visit, [](const fs::path& at, const std::error_code& code) {
    return error::io_error(at.string(), code);
  });
  if (!walked) return error::fail(std::move(walked.error()));
  return total;
}

}  // namespace quarnel::data_root
