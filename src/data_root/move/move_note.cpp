/*
 * Keeps a small record of the folder a move is copying into and, at start-up, uses it to clear a
 * partial copy. The sweep reads the note, rules out targets that must not be touched, and only
 * then deletes; its findings come back as log lines. The note is removed last, so a sweep that is
 * itself cut off can run again.
 */
#include "data_root/move/move_note.hpp"

#include <fmt/format.h>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"
#include "ipc/record.hpp"
#include "util/record_reader.hpp"

namespace quarnel::data_root {
namespace fs = std::filesystem;

Result<void> write_move_note(const fs::path& folder, const fs::path& target) {
  // From a portable root the default folder that holds the note may not exist yet.
  if (const auto ec = create_private_dir(folder)) return error::fail(error::io_error(folder.string(), ec));
  const fs::path note = folder / kMoveNoteName;
  return ipc::write_record(note, MoveNote{.target = target.string()}, note.string());
}

void remove_move_note(const fs::path& folder) {
  // The error is dropped: a note that is already gone, or cannot be removed, is not reported.
  std::error_code ec;
  fs::remove(folder / kMoveNoteName, ec);
}

std::vector<std::string> sweep_unfinished_move(const fs::path& folder, const fs::path& current_root) {
  const fs::path note = folder / kMoveNoteName;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as a note.
  if (!fs::exists(fs::symlink_status(note, ec))) return {};
  std::vector<std::string> lines;
  std::string text;
  // An unreadable note returns early and stays in place, so a later start can try again.
  if (const auto failed = util::read_file_bytes(note, text)) {
    lines.push_back(fmt::format("[data-move] cannot read {}: {}; left as it is", note.string(), failed.message()));
    return lines;
  }
  auto record = ipc::read_record<MoveNote>(text, note.string());
  const fs::path target = record ? fs::path(record->target) : fs::path();
  // A relative target would be resolved against the working directory, so it is refused before any
  // deletion.
  if (!record || target.empty() || !target.is_absolute()) {
    lines.push_back(fmt::format("[data-move] {} names no folder; removed", note.string()));
  } else if (same_folder(target, current_root) || same_or_inside(target, current_root) ||
             same_or_inside(current_root, target)) {
    // Covers nested folders too: with one root inside the other, deleting by name could reach live
    // data.
    lines.push_back(fmt::format("[data-move] the move into {} had finished", target.string()));
  } else if (fs::exists(fs::symlink_status(target / "app.json", ec))) {
    lines.push_back(fmt::format("[data-move] {} holds a whole copy that never became the data folder; left for the player",
                                target.string()));
  } else {
    std::size_t removed = 0;
    // Walks the current root, not the target. With instances in the root, and instances and
    // player-notes.txt in the target, only instances is removed.
    for (auto it = fs::directory_iterator(current_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path copy = target / it->path().filename();
      std::error_code gone;
      if (!fs::exists(fs::symlink_status(copy, gone))) continue;
      fs::remove_all(copy, gone);
      // One entry that fails is logged and not counted; the loop goes on with the rest.
      if (gone) {
        lines.push_back(fmt::format("[data-move] could not remove the partial copy {}: {}", copy.string(), gone.message()));
      } else {
        ++removed;
      }
    }
    lines.push_back(fmt::format(
        "[data-move] a move into {} was cut off before it finished; the data folder stays {}; removed {} "
        "partial entries from the target (moving again starts over)",
        target.string(), current_root.string(), removed));
  }
  remove_move_note(folder);
  return lines;
}

}  // namespace quarnel::data_root
