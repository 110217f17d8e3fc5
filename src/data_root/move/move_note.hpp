#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// The folder a data-root move is copying into, noted beside the pointer file while the move runs,
// so the start after a kill can find the partial copy the move left there.
namespace quarnel::data_root {

inline constexpr const char* kMoveNoteName = "data-move.json";

struct MoveNote {
  std::string target;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::data_root", "MoveNote"};
  static constexpr auto kFields = std::tuple(ipc::field("target", &MoveNote::target));
};

// Makes `folder` (owner-only) when it is missing.
Result<void> write_move_note(const std::filesystem::path& folder, const std::filesystem::path& target);
void remove_move_note(const std::filesystem::path& folder);

// Start-up, when a note is there: a target that never became the data root (it is not
// `current_root` and holds no app.json, which the move copies last) loses the entries the copy
// made, the top-level names of `current_root`; anything else in it stays. Then the note goes. The
// lines to log.
std::vector<std::string> sweep_unfinished_move(const std::filesystem::path& folder,
                                               const std::filesystem::path& current_root);

}  // namespace quarnel::data_root
