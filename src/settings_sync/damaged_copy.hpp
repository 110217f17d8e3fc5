#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "settings_sync/file_ops.hpp"

// Making way for a good synced file while the user keeps the old bytes.
namespace quarnel::settings_sync {

// "servers.dat" -> "servers (damaged).dat"; a name without a full stop gets the suffix at the end.
std::string damaged_copy_name(std::string_view file_name);

// Keeps the instance's own file of `kind` as "<stem> (damaged).<ext>" beside it, runs `step` on
// that copy, then deletes the game file. A missing file: nothing copied, `step` not run, success.
Result<void> set_aside_damaged_game_file(const std::filesystem::path& instance_dir, Kind kind,
                                         const CopyStep& step);

}  // namespace quarnel::settings_sync
