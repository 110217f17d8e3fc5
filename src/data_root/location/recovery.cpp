/*
 * Creates, removes and sweeps session folders, and reports problems as text to log, not as errors.
 * Creation checks the recovery folder, clears a leftover, then makes the new folder; a step that
 * fails returns early with created left empty. The sweep relies on the folder name being the pid
 * that creation put there to tell dead sessions from running ones.
 */
#include "data_root/location/recovery.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

std::string failed_line(std::string_view step, const std::string& error, const fs::path& folder) {
  return "[recovery] session dir could not be created (" + std::string(step) + ": " + error +
         "); every write under " + folder.string() + " will fail";
}

// A pid-named real directory of this user: the only shape a session folder has.
std::optional<long> session_pid(const fs::path& entry) {
  const std::string name = entry.filename().string();
  long pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The whole name must be a pid as std::to_string writes it: "12x" stops before the end, "-5" is
  // not positive and "007" has a leading zero, so none of them is taken for a session.
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0 || name[0] == '0')
    return std::nullopt;
  struct stat st {};
  // lstat looks at the entry itself, so a link to a folder is refused even with a pid for its
  // name.
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not be
// signalled by this user. A new process that got the old id counts as alive as well.
bool process_alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

SessionDir create_session_dir(const fs::path& recovery, long pid) {
  SessionDir out{.folder = recovery / std::to_string(pid), .created = {}, .lines = {}};
  if (const auto ec = create_private_dir(recovery)) {
    out.lines.push_back(failed_line("parent", ec.message(), out.folder));
    return out;
  }
  // Someone else's folder or a link here could receive this session's writes.
  struct stat parent {};
  if (::lstat(recovery.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) ||
      parent.st_uid != ::geteuid()) {
    out.lines.push_back(failed_line("parent", "not a folder of this user", out.folder));
    return out;
  }
  std::error_code ec;
  // Only ec matters here. The entry itself is looked at, so a dangling link of this name counts as
  // a leftover too.
  static_cast<void>(fs::symlink_status(out.folder, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) {
    out.lines.push_back(failed_line("stat", ec.message(), out.folder));
    return out;
  }
  if (!ec) {
    if (const auto rm = remove_entry(out.folder)) {
      out.lines.push_back(failed_line("stale dir with this pid", rm.message(), out.folder));
      return out;
    }
  }
  // mkdir fails if anything has the name, so success means this process made the folder.
  if (::mkdir(out.folder.c_str(), 0700) != 0) {
    out.lines.push_back(failed_line(
        "create", std::error_code(errno, std::generic_category()).message(), out.folder));
    return out;
  }
  out.created = out.folder;
  out.lines.push_back("[recovery] session dir: " + out.folder.string());
  return out;
}

std::string remove_session_dir(const fs::path& folder) {
  if (const auto ec = remove_entry(folder)) {
    return "[recovery] session dir NOT removed (" + ec.message() +
           "), the next start sweeps it: " + folder.string();
  }
  return "[recovery] session dir removed: " + folder.string();
}

std::optional<std::string> remove_owned_session(const DataRoot& root) {
  if (!root.state().owned_session_dir) return std::nullopt;
  return remove_session_dir(*root.state().owned_session_dir);
}

std::vector<std::string> sweep_stale_sessions(const fs::path& recovery,
                                              const std::optional<fs::path>& keep) {
  std::vector<std::string> lines;
  std::error_code ec;
  fs::directory_iterator it(recovery, ec);
  if (ec == std::errc::no_such_file_or_directory) return lines;
  if (ec) {
    lines.push_back("[recovery] stale session dirs not swept, " + recovery.string() +
                    " is unreadable: " + ec.message());
    return lines;
  }
  // Paths are collected before anything is deleted, because whether an open directory iterator
  // notices removed entries is unspecified.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      lines.push_back("[recovery] an entry of " + recovery.string() +
                      " is unreadable: " + ec.message());
      break;
    }
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    // Skipped before the pid test, so the kept folder gets no line. Only the spelling is compared:
    // a/./42 matches a/42, but a path through a link does not match its target.
    if (keep && entry.lexically_normal() == keep->lexically_normal()) continue;
    const auto pid = session_pid(entry);
    if (!pid) {
      lines.push_back("[recovery] not a session dir, left alone: " + entry.string());
      continue;
    }
    if (process_alive(*pid)) continue;  // another running launcher's session
    if (const auto rm = remove_entry(entry)) {
      lines.push_back("[recovery] stale session dir NOT removed (" + rm.message() +
                      "), the next start retries: " + entry.string());
    } else {
      lines.push_back("[recovery] stale session dir removed: " + entry.string());
    }
  }
  return lines;
}

}  // namespace quarnel::data_root
