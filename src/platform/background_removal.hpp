#pragma once

#include <filesystem>
#include <string>

// Folders deleted on a thread of their own, for work that must not wait for a big deletion.
// Nobody waits for them but tests, benchmarks and the exit; what an exit cuts short is the
// caller's to finish at the next start.
namespace quarnel::platform {

// Deletes `folder` with what is in it; links are removed, never followed. A failure is one log
// line naming `what`.
void remove_in_background(std::filesystem::path folder, std::string what);

// Returns once every deletion begun so far has ended.
void wait_for_background_removals();

}  // namespace quarnel::platform
