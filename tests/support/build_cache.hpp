#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace quarnel::testing {

// A folder holding `files` (relative path -> content) after `script` has run in it with sh, for
// outputs such as the jars compiled from small Java sources. The folder is made once per set of
// files and script in the build tree's test cache and then shared by every test process, as
// compiling Java costs seconds each time. The folder is shared: read it, never change it.
// Throws when the script fails.
std::filesystem::path built_folder(const std::map<std::string, std::string>& files,
                                   const std::string& script);

// Every file under `dir` by its relative path, for built_folder's `files`.
std::map<std::string, std::string> files_under(const std::filesystem::path& dir);

}  // namespace quarnel::testing
