#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "data_root/move/move_phase.hpp"

// The engine of a data-root move: copy the old root's tree into the target, verify it, copy
// app.json last, switch the pointer, hide the old app.json, confirm the next start and delete
// the old content. Everything before the confirmation is rolled back on failure or cancel.
namespace quarnel::data_root {

// The file operations the engine uses; tests wrap them to inject faults or to stop at a step.
struct MoveFs {
  std::function<std::error_code(const std::filesystem::path& dir,
                                std::vector<std::filesystem::path>& entries)>
      read_dir;
  // Content and attributes, links followed; the bytes copied come back in `bytes`.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to,
                                std::uint64_t& bytes)>
      copy;
  // A file or a link as one entry, a real folder with its tree; nothing there is success.
  std::function<std::error_code(const std::filesystem::path& path)> remove;
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
};
MoveFs system_move_fs();

// Success, or the error in words.
using HookResult = tl::expected<void, std::string>;

struct MoveHooks {
  std::function<void(MovePhase phase, std::uint64_t copied_bytes)> progress;
  std::function<bool()> cancel_requested;
  std::function<bool()> nothing_blocks;
  std::function<HookResult()> switch_setting;
  std::function<HookResult()> restore_setting;
  std::function<bool()> confirm_next_start;
  std::function<void()> close_log;
};

struct MoveFailure {
  std::string reason;
  std::optional<std::filesystem::path> partial_copy_left;
  bool restore_incomplete = false;
  MovePhase phase = MovePhase::Copying;
  friend bool operator==(const MoveFailure&, const MoveFailure&) = default;
};

struct MoveResult {
  struct Moved {
    // Absent: everything the move deletes is gone. Present: names left in the old root.
    std::optional<std::vector<std::string>> leftovers;
    bool old_root_intact = false;
    friend bool operator==(const Moved&, const Moved&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  std::variant<Moved, Cancelled, MoveFailure> value;
};

inline constexpr const char* kHiddenAppJson = "app.json.moved";

MoveResult relocate(const std::filesystem::path& old_root, const std::filesystem::path& new_root,
                    const MoveFs& fs, const MoveHooks& hooks);

// Tries again to remove leftovers of a committed move; gives the names still there.
std::vector<std::string> retry_leftover_removal(const std::filesystem::path& old_root,
                                                const std::filesystem::path& new_root,
                                                const std::vector<std::string>& names,
                                                const MoveFs& fs);

// Gives app.json.moved its name back (by copy when the rename is refused).
HookResult unhide_app_json(const std::filesystem::path& root, const MoveFs& fs);

// Start-up repair of a root whose app.json an unfinished move left hidden; the line to log.
std::optional<std::string> restore_hidden_app_json(const std::filesystem::path& root);

}  // namespace quarnel::data_root
