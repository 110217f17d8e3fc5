/*
 * Deletes web-view folders that an earlier process had to leave behind, working from a JSON note
 * of their paths. Recording reads the note, adds a folder and writes it back; a later start reads
 * it, classifies each folder, removes what passes and writes back only what is worth another try.
 * The delayed thread runs this first and the stale-session sweep second, with inputs copied
 * beforehand.
 */
#include "data_root/cleanup/pending_cleanup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"
#include "data_root/log.hpp"
#include "data_root/location/recovery.hpp"
#include "ipc/record.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

// A missing file, a failed read and bad content stay three separate results because callers treat
// them differently: nothing to do, keep the note, or discard it.
NoteState read_pending_cleanup_note(const fs::path& note) {
  std::FILE* f = std::fopen(note.c_str(), "rb");
  if (!f) {
    const std::error_code ec(errno, std::generic_category());
    if (ec == std::errc::no_such_file_or_directory) return {NoteState::Absent{}};
    return {NoteState::Unreadable{ec}};
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it. A failed read is reported before parsing,
  // so half a note is not taken for a corrupt one and deleted.
  const int err = errno;
  std::fclose(f);
  if (failed) return {NoteState::Unreadable{std::error_code(err, std::generic_category())}};
  auto record = ipc::read_record<PendingCleanupNote>(text, note.string());
  if (!record) return {NoteState::Corrupt{}};
  NoteState::Dirs dirs;
  for (auto& d : record->webview_dirs) dirs.dirs.emplace_back(std::move(d));
  return {std::move(dirs)};
}

// The folder is created first, since the first note may be written before it exists. The list
// replaces the old content, so callers pass every entry that should remain.
Result<void> write_pending_cleanup_note(const fs::path& note, const std::vector<fs::path>& dirs) {
  const fs::path parent = note.parent_path();
  if (const auto ec = create_private_dir(parent))
    return error::fail(error::io_error(parent.string(), ec));
  PendingCleanupNote record;
  for (const auto& d : dirs) record.webview_dirs.push_back(d.string());
  return ipc::write_record(note, record, note.string());
}

Result<void> record_pending_webview_cleanup(const fs::path& note_folder,
                                            const fs::path& webview_dir) {
  const fs::path note = note_folder / kPendingCleanupName;
  NoteState state = read_pending_cleanup_note(note);
  if (const auto* u = std::get_if<NoteState::Unreadable>(&state.value)) {
    return error::fail(error::io_error(note.string(), u->error));
  }
  // An absent and a corrupt note both leave this list empty, so recording starts over with the one
  // new folder.
  std::vector<fs::path> dirs;
  if (auto* d = std::get_if<NoteState::Dirs>(&state.value)) dirs = std::move(d->dirs);
  bool present = false;
  // Paths are compared as written, not on disk: /a/webview and /a/./webview count as two entries.
  for (const auto& d : dirs) present = present || d == webview_dir;
  if (!present) dirs.push_back(webview_dir);
  return write_pending_cleanup_note(note, dirs);
}

std::error_code mark_webview_dir(const fs::path& webview_dir) {
  if (const auto ec = create_private_dir(webview_dir)) return ec;
  // Append mode creates the marker when missing and leaves an existing one as it is, so marking
  // twice is harmless.
  std::FILE* f = std::fopen((webview_dir / kWebviewProfileMarker).c_str(), "ab");
  if (!f) return {errno, std::generic_category()};
  std::fclose(f);
  return {};
}

// Decides whether a listed path may be deleted as a whole tree. The checks run from the path's
// text to its type, its relation to the running root and finally its content; the first that fails
// gives the verdict.
WebviewDirVerdict classify_webview_dir(const fs::path& dir, const fs::path& running_root) {
  using V = WebviewDirVerdict;
  if (!dir.is_absolute()) return {V::Refuse{"not an absolute path"}};
  // The match is exact: "WebView" is refused, and so is "/old/webview/", whose filename is empty.
  if (dir.filename() != "webview") return {V::Refuse{"not a webview directory"}};
  // lstat looks at the entry itself, so a link named webview is refused as not a directory instead
  // of being judged by its target.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {V::Gone{}};
    return {V::CannotInspect{}};
  }
  if (!S_ISDIR(st.st_mode)) return {V::Refuse{"not a directory"}};
  if (same_folder(dir, running_root / "webview"))
    return {V::Refuse{"the running launcher's own profile"}};
  if (same_or_inside(dir, running_root))
    return {V::Refuse{"the running launcher's data root is inside it"}};
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {V::CannotInspect{}};
  // An empty folder holds nothing to lose, so it needs no marker.
  if (it == fs::directory_iterator()) return {V::Remove{}};
  struct stat marker {};
  // The marker must be a regular file; a link or folder of that name does not count.
  if (::lstat((dir / kWebviewProfileMarker).c_str(), &marker) != 0 || !S_ISREG(marker.st_mode)) {
    return {V::Refuse{"does not look like a WebView2 profile"}};
  }
  return {V::Remove{}};
}

std::error_code remove_webview_tree(const fs::path& dir) {
  std::error_code ec;
  // remove_all reports success for a path that does not exist, so this check is what turns a
  // missing folder into an error.
  static_cast<void>(fs::symlink_status(dir, ec));
  if (ec) return ec;
  fs::remove_all(dir, ec);
  return ec;
}

std::vector<std::string> run_pending_cleanup(const fs::path& note_folder,
                                             const fs::path& running_root, const RemoveFn& remove) {
  std::vector<std::string> lines;
  const fs::path note = note_folder / kPendingCleanupName;
  NoteState state = read_pending_cleanup_note(note);
  if (std::holds_alternative<NoteState::Absent>(state.value)) return lines;
  if (const auto* u = std::get_if<NoteState::Unreadable>(&state.value)) {
    lines.push_back("[cleanup] note unreadable, kept for the next start: " + u->error.message());
    return lines;
  }
  // A note that cannot be parsed names no folder to retry; removing it keeps the same line from
  // returning at each start.
  if (std::holds_alternative<NoteState::Corrupt>(state.value)) {
    std::error_code ec;
    fs::remove(note, ec);
    lines.push_back("[cleanup] corrupt note removed: " + (ec ? ec.message() : std::string("ok")));
    return lines;
  }
  // Only failures that may pass are collected here. With one folder removed, one refused and one
  // busy, the new note lists just the busy one; refused folders are logged once and forgotten.
  std::vector<fs::path> kept;
  for (const fs::path& dir : std::get<NoteState::Dirs>(state.value).dirs) {
    const std::string shown = dir.string();
    const WebviewDirVerdict verdict = classify_webview_dir(dir, running_root);
    if (std::holds_alternative<WebviewDirVerdict::Remove>(verdict.value)) {
      const std::error_code ec = remove(dir);
      if (!ec) {
        lines.push_back("[cleanup] " + shown + ": removed");
      } else if (ec == std::errc::no_such_file_or_directory) {
        lines.push_back("[cleanup] " + shown + ": already gone");
      } else {
        lines.push_back("[cleanup] " + shown + ": still in use, will retry \u2014 " + ec.message());
        kept.push_back(dir);
      }
    } else if (std::holds_alternative<WebviewDirVerdict::Gone>(verdict.value)) {
      lines.push_back("[cleanup] " + shown + ": already gone");
    } else if (const auto* refuse = std::get_if<WebviewDirVerdict::Refuse>(&verdict.value)) {
      lines.push_back("[cleanup] " + shown + ": dropped \u2014 " + refuse->reason);
    } else {
      lines.push_back("[cleanup] " + shown + ": could not be inspected, will retry");
      kept.push_back(dir);
    }
  }
  if (!kept.empty()) {
    if (auto written = write_pending_cleanup_note(note, kept); !written) {
      lines.push_back("[cleanup] the note could not be updated: " + written.error().message());
    }
  } else {
    std::error_code ec;
    fs::remove(note, ec);
    // A note that has already vanished is the wanted end state, so it gives no line.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      lines.push_back("[cleanup] the note could not be updated: " +
                      error::io_error(note.string(), ec).message());
    }
  }
  return lines;
}

// The result holds its own paths, so the delayed thread does not need the DataRoot.
StartupCleanup startup_cleanup_for(const DataRoot& root) {
  return {.note_folder = default_dir(),
          .running_root = root.home(),
          .recovery = recovery_dir(),
          .session_dir = root.state().session_dir,
          .in_recovery = root.in_recovery()};
}

void startup_cleanup(const StartupCleanup& input) {
  // In a recovery session the note is left untouched for a later normal start; the sweep below
  // runs in both cases.
  if (!input.in_recovery && input.note_folder) {
    for (const auto& line :
         run_pending_cleanup(*input.note_folder, input.running_root, remove_webview_tree)) {
      log_line(line);
    }
  }
  for (const auto& line : sweep_stale_sessions(input.recovery, input.session_dir)) log_line(line);
}

void start_delayed_cleanup(StartupCleanup input, std::chrono::milliseconds delay) {
  // The thread owns its input and nobody joins it. If the process ends during the delay, the note
  // is still there for the next start.
  std::thread([input = std::move(input), delay] {
    std::this_thread::sleep_for(delay);
    startup_cleanup(input);
  }).detach();
}

}  // namespace quarnel::data_root
