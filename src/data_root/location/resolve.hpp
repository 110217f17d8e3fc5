#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/location/fallback.hpp"
#include "data_root/location/pointer.hpp"

// Which folder is the data root, decided once at start-up.
namespace quarnel::data_root {

struct ResolveEnv {
  std::optional<std::filesystem::path> default_dir;   // absent when no home folder is known
  std::optional<std::filesystem::path> pointer_path;  // data-location.json in the default folder
  std::optional<std::filesystem::path> exe_dir;       // where a portable QuarnelData would sit
};

// What the executable's folder offers as a portable root.
enum class PortableState { Unwritable, Creatable, DataRoot, Empty, Foreign };

struct Resolution {
  std::optional<Fallback> fallback;
  std::filesystem::path root;  // empty only in a recovery session with no default folder
  std::optional<std::filesystem::path> configured;
  bool create_portable = false;
};

// Only reads the disk (and leaves a probe file for an instant). Never fails: every problem
// becomes a fallback or the default folder.
Resolution resolve_data_root(const ResolveEnv& env, const PointerState& pointer);

// The folder beside `exe` where a portable QuarnelData would sit: none for a copy in an install
// prefix, whose versions/<v>/ folder the next update replaces and a later one removes.
std::optional<std::filesystem::path> portable_exe_dir(const std::filesystem::path& exe);

// The environment of this process: the XDG folders and /proc/self/exe.
ResolveEnv current_resolve_env();

struct StartUp {
  DataRoot root;
  // For the launcher log once it is open, in order; the "[data-root] root=" line first.
  std::vector<std::string> lines;
};

// Resolves, creates what the chosen root needs (owner-only) and, when the configured folder
// cannot be used, the recovery session's throw-away folder in `recovery`.
StartUp start_up(const ResolveEnv& env, const std::filesystem::path& recovery, long pid);
// The same for this process.
StartUp start_up();

}  // namespace quarnel::data_root
