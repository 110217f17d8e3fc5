#pragma once

#include <filesystem>

#include "error/error.hpp"
#include "launch/quick_play.hpp"
#include "versions/version_json.hpp"

namespace quarnel::launch {

// A world must be one plain save-folder name, a server address host or host:port.
Result<void> validate_quick_play(const QuickPlay& target);

// Whether the record's game arguments react to a quick-play feature.
bool has_quick_play_args(const versions::VersionDetails& record);

// The record at `file`: false when it is missing or does not parse.
Result<bool> quick_play_support_at(const std::filesystem::path& file);

}  // namespace quarnel::launch
