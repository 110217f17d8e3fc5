#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The throw-away folders of recovery sessions, named by the process id inside the recovery folder.
namespace quarnel::data_root {

class DataRoot;

struct SessionDir {
  std::filesystem::path folder;                  // named even when it could not be made
  std::optional<std::filesystem::path> created;  // present when this process made it
  std::vector<std::string> lines;
};

// Makes an empty owner-only session folder, replacing a leftover of an earlier process with the
// same id.
SessionDir create_session_dir(const std::filesystem::path& recovery, long pid);

// The exit line for removing a session folder.
std::string remove_session_dir(const std::filesystem::path& folder);

// At exit: removes the session folder this process made, if any, and gives the line to log.
std::optional<std::string> remove_owned_session(const DataRoot& root);

// Removes session folders left by earlier processes. Only what a session makes is touched: a
// real directory named by a process id that is no longer running; anything else is left alone.
std::vector<std::string> sweep_stale_sessions(const std::filesystem::path& recovery,
                                              const std::optional<std::filesystem::path>& keep);

}  // namespace quarnel::data_root
