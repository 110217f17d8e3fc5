#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "error/error.hpp"

// The checks a folder must pass before the data root is pointed at it or moved into it. A refusal
// is a target-problem code, carried as the reason of DataLocationInvalid.
namespace quarnel::data_root {

// Whether `path` may be adopted as the data root; on success, whether it is the default folder.
tl::expected<bool, std::string> check_adopt_target(const std::filesystem::path& recovery,
                                                   const std::filesystem::path& path,
                                                   const std::filesystem::path& default_dir,
                                                   const std::filesystem::path& current);

// What is wrong with a typed or picked path before anything else is looked at: "not_absolute",
// or "not_a_folder" when it, or the nearest part of it that exists, is not a folder.
std::optional<std::string> check_picked_path(const std::filesystem::path& picked);

// The first stage of the move checks, on the paths as written.
std::optional<std::string> classify_target(const std::filesystem::path& current,
                                           const std::filesystem::path& target, bool target_empty);

// All checks of a move target; on success the bytes the move will copy.
Result<std::uint64_t> validate_move_target(const std::filesystem::path& target,
                                           const std::filesystem::path& current, bool to_default);

}  // namespace quarnel::data_root
