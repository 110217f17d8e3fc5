#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data_root/move/move_engine.hpp"
#include "data_root/location/resolve.hpp"

// The pointer-file side of a move: what the engine's switch, restore and confirm hooks do.
namespace quarnel::data_root {

struct MoveContext {
  std::filesystem::path old_root;
  std::filesystem::path new_root;
  ResolveEnv
      env;  // default folder, pointer file and executable folder, as the next start sees them
  std::optional<std::filesystem::path> previous_pointer;
  std::optional<std::string> new_pointer;  // absent: back to the default folder
  std::shared_ptr<std::atomic<bool>> switched = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> note_failed = std::make_shared<std::atomic<bool>>(false);
};

// Notes the old root's web-view folder for the next start, then writes or removes the pointer.
HookResult switch_setting(const MoveContext& ctx);
// Puts the pointer back as it was before the move.
HookResult restore_setting(const MoveContext& ctx);
// Resolves as the next start will, and checks that it lands, writable, in the new root.
bool confirm_next_start(const MoveContext& ctx);

// The engine hooks of a move with these three; the rest are the caller's.
MoveHooks pointer_hooks(const MoveContext& ctx, MoveHooks rest);

}  // namespace quarnel::data_root
