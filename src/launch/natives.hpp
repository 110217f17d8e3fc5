#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "launch/args.hpp"

// The version jar a loader record runs from, and the native libraries the game loads.
namespace quarnel::launch {

// The jar to put on the class path. A derived jar is checked against the client's SHA-1 and
// rebuilt from the base version's client jar when missing or stale; one launch at a time.
Result<std::filesystem::path> ensure_version_jar(const VersionJarPlan& plan,
                                                 const std::string& base_id);

// Unpacks every native archive the rules admit into `natives_dir`, in record order.
Result<void> prepare_natives(const std::vector<versions::Library>& libraries,
                             const std::filesystem::path& libraries_dir,
                             const std::filesystem::path& natives_dir, std::string_view os,
                             std::string_view arch);

// One archive's files into `destination`; META-INF and names that would leave it are skipped.
Result<void> extract_natives(const std::filesystem::path& jar,
                             const std::filesystem::path& destination);

}  // namespace quarnel::launch
