#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// Web-view folders of an old data root that the process which changed roots could not remove
// (its own web view held them open), listed in pending-cleanup.json beside data-location.json and
// removed at a later start.
namespace quarnel::data_root {

class DataRoot;

struct PendingCleanupNote {
  std::vector<std::string> webview_dirs;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::data_root", "PendingCleanupNote"};
  static constexpr auto kFields =
      std::tuple(ipc::field("webview_dirs", &PendingCleanupNote::webview_dirs).defaulted());
};

struct NoteState {
  struct Absent {};
  struct Unreadable {
    std::error_code error;
  };
  struct Corrupt {};
  struct Dirs {
    std::vector<std::filesystem::path> dirs;
  };
  std::variant<Absent, Unreadable, Corrupt, Dirs> value;
};

inline constexpr const char* kPendingCleanupName = "pending-cleanup.json";
// Written by the shell into the web view's data folder when it hands the folder over, so a listed
// folder can be told from any other folder named "webview".
inline constexpr const char* kWebviewProfileMarker = ".quarnel-webview";

NoteState read_pending_cleanup_note(const std::filesystem::path& note);
Result<void> write_pending_cleanup_note(const std::filesystem::path& note,
                                        const std::vector<std::filesystem::path>& dirs);
// Adds `webview_dir` to the note in `note_folder`, once. An unreadable note is never overwritten.
Result<void> record_pending_webview_cleanup(const std::filesystem::path& note_folder,
                                            const std::filesystem::path& webview_dir);
// Marks `webview_dir` as the web view's data folder (creating it owner-only when missing).
std::error_code mark_webview_dir(const std::filesystem::path& webview_dir);

struct WebviewDirVerdict {
  struct Remove {};
  struct Gone {};
  struct Refuse {
    std::string reason;
  };
  struct CannotInspect {};
  std::variant<Remove, Gone, Refuse, CannotInspect> value;
};

WebviewDirVerdict classify_webview_dir(const std::filesystem::path& dir,
                                       const std::filesystem::path& running_root);

// Not-found must come back as an error so the line can say "already gone".
using RemoveFn = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code remove_webview_tree(const std::filesystem::path& dir);

// Works through the note in `note_folder` and gives the lines to log; never fails.
std::vector<std::string> run_pending_cleanup(const std::filesystem::path& note_folder,
                                             const std::filesystem::path& running_root,
                                             const RemoveFn& remove);

struct StartupCleanup {
  std::optional<std::filesystem::path> note_folder;  // the default folder
  std::filesystem::path running_root;
  std::filesystem::path recovery;
  std::optional<std::filesystem::path> session_dir;  // kept by the sweep
  bool in_recovery = false;
};
StartupCleanup startup_cleanup_for(const DataRoot& root);
// The clean-up body: the note (outside a recovery session), then the stale-session sweep; every
// line goes to the launcher log.
void startup_cleanup(const StartupCleanup& input);
inline constexpr std::chrono::milliseconds kStartupCleanupDelay{10'000};
// Runs startup_cleanup on its own detached thread after `delay`, so start-up is not slowed.
void start_delayed_cleanup(StartupCleanup input,
                           std::chrono::milliseconds delay = kStartupCleanupDelay);

}  // namespace quarnel::data_root
