/*
 * Answers questions about single path entries with direct system calls, mostly lstat, so that a
 * link is seen as itself. classify_entry does the fullest job, reading a link's target and then
 * what it leads to, and entry_is_dir reduces its result to yes, no or an error text. Throughout,
 * only ENOENT counts as "not there"; other failures are passed on with their errno, as a code or
 * as text from os_error_text.
 */
#include "platform/fs_entry.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::platform {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::variant<EntryKind, std::error_code> classify_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return EntryKind{EntryKind::Missing{}};
    return std::error_code(err, std::generic_category());
  }
  if (S_ISDIR(st.st_mode)) return EntryKind{EntryKind::Folder{}};
  if (!S_ISLNK(st.st_mode)) return EntryKind{EntryKind::File{}};

  // For a link, st_size is the target's length; the extra byte lets a complete read come back
  // shorter than the buffer. "options.txt" has 11 bytes, gets a buffer of 12 and is done in one
  // pass. Links that report size 0 start at 256.
  std::vector<char> buf(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256);
  ssize_t n = 0;
  for (;;) {
    n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::error_code(errno, std::generic_category());
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete and is read again at twice the size.
    if (static_cast<std::size_t>(n) < buf.size()) break;
    buf.resize(buf.size() * 2);
  }
  // readlink adds no terminating NUL, so the length has to come from n.
  fs::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
  if (target.is_relative() && path.has_parent_path()) target = path.parent_path() / target;

  EntryKind::Link link{.target = std::move(target), .kind = TargetKind::Missing};
  struct stat through {};
  // Goes through the original path rather than the joined target, leaving the system to follow the
  // whole chain. ENOENT keeps the Missing set above.
  if (::stat(path.c_str(), &through) == 0) {
    link.kind = S_ISDIR(through.st_mode) ? TargetKind::Folder : TargetKind::File;
  } else if (errno != ENOENT) {
    return std::error_code(errno, std::generic_category());
  }
  return EntryKind{std::move(link)};
}

error::Result<bool> regular_file_state(const fs::path& folder, std::string_view name) {
  const fs::path path = folder / name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return false;
    return error::fail(error::variants::Io{
        .path = path.string(), .details = os_error_text(std::error_code(err, std::generic_category()))});
  }
  // lstat reports a link as a link, so even one that leads to a regular file falls through to the
  // error.
  if (S_ISREG(st.st_mode)) return true;
  return error::fail(error::variants::Io{.path = path.string(),
                                         .details = std::string(name) + " is not a regular file"});
}

std::string link_target_text(const fs::path& target) {
  std::string text = util::lossy_utf8(target.native());
  // The longer prefix must be tested first because the shorter one matches it too.
  // \\?\UNC\host\share becomes \\host\share, and \\?\C:\x becomes C:\x.
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

std::variant<bool, EntryProbeError> entry_is_dir(const fs::path& path, bool want_folder) {
  auto kind = classify_entry(path);
  if (auto* err = std::get_if<std::error_code>(&kind)) return EntryProbeError{os_error_text(*err)};
  const auto& entry = std::get<EntryKind>(kind).value;
  if (std::holds_alternative<EntryKind::Missing>(entry)) return false;
  if (std::holds_alternative<EntryKind::Folder>(entry)) return want_folder;
  if (std::holds_alternative<EntryKind::File>(entry)) return !want_folder;
  const auto& link = std::get<EntryKind::Link>(entry);
  // An error whichever kind was wanted, whereas a path with nothing at it is simply false.
  if (link.kind == TargetKind::Missing) {
    return EntryProbeError{"links to a missing target: " + link_target_text(link.target)};
  }
  return want_folder ? link.kind == TargetKind::Folder : link.kind == TargetKind::File;
}

tl::expected<bool, std::error_code> entry_exists(const fs::path& path) {
  struct stat st {};
  // lstat succeeds on a link whose target is gone, so such a link counts as existing.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return tl::unexpected(std::error_code(errno, std::generic_category()));
}

tl::expected<bool, std::error_code> same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  // The second lstat runs only if the first succeeded, so errno belongs to the call that failed.
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) {
    if (errno == ENOENT) return false;
    return tl::unexpected(std::error_code(errno, std::generic_category()));
  }
  // Inode numbers are unique only within one device, so both must match. Two hard links to a file
  // are therefore the same file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  // The check and the rename are one system call, so nothing can appear at the target in between,
  // as it could after a separate existence test.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

}  // namespace quarnel::platform
