/*
 * Gets a damaged game file out of the way by copying first and deleting last.
 */
#include "settings_sync/damaged_copy.hpp"

namespace quarnel::settings_sync {

std::string damaged_copy_name(std::string_view file_name) {
  // Splits at the first full stop: "a.b.c" becomes "a (damaged).b.c".
  const auto dot = file_name.find('.');
  if (dot == std::string_view::npos) return std::string(file_name) + " (damaged)";
  return std::string(file_name.substr(0, dot)) + " (damaged)" + std::string(file_name.substr(dot));
}

Result<void> set_aside_damaged_game_file(const std::filesystem::path& instance_dir, Kind kind,
                                         const CopyStep& step) {
  const auto name = game_file_name(kind);
  const auto file = instance_dir / ".minecraft" / std::string(name);
  // A failed copy or step returns before the deletion, so the game file stays.
  if (auto kept = with_set_aside_copy(kind, file, damaged_copy_name(name), step); !kept)
    return kept;
  return remove_file_if_exists(SyncFile::Game, kind, file);
}

}  // namespace quarnel::settings_sync
