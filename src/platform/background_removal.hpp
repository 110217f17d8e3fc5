#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

// Folders deleted on a thread of their own, for work that must not wait for a big deletion.
// Nobody waits for them but tests, benchmarks and the exit; what an exit cuts short is the
// caller's to finish at the next start.
namespace quarnel::platform {

// Deletes `folder` with what is in it; links are removed, never followed. A failure is one log
// line naming `what`.
void remove_in_background(std::filesystem::path folder, std::string what);

// Returns once every deletion begun so far has ended.
void wait_for_background_removals();

// A folder on its way out is first renamed to ".tmp-deleting-<name>-<n>" beside itself (a hash
// stands for a name too long to fit), so a kill mid-deletion leaves a name every listing skips
// and the next start removes, never a half-deleted folder under its own name.
inline constexpr std::string_view kDeletingPrefix = ".tmp-deleting-";
bool is_parked_for_removal(std::string_view name);

// Renames `folder` to a free parked name in the same directory (one rename, never replacing).
// Nothing at `folder` is no_such_file_or_directory.
tl::expected<std::filesystem::path, std::error_code> park_for_removal(const std::filesystem::path& folder);

// Parks `folder` and deletes the parked folder in the background. When parking fails the folder
// stays as it is and the error is the rename's; nothing there is no error.
std::error_code park_and_remove(const std::filesystem::path& folder, std::string what);

}  // namespace quarnel::platform
