#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"

// Running one installer processor: the official-mappings task in process, any other as a Java
// child with its jar's main class.
namespace quarnel::forge {

inline constexpr const char* kMojmapsLabel = "installertools::DOWNLOAD_MOJMAPS";

struct ProcessorRun {
  std::string jar;  // the coordinate; names the processor in logs and errors
  std::vector<std::string> args;
  std::vector<std::filesystem::path> classpath;  // the processor's own jar first
  std::filesystem::path java;                    // empty: "java" from PATH
  // Folders an in-process output may be written to.
  std::vector<std::filesystem::path> output_roots;
};

struct MojmapsArgs {
  std::string version;
  std::string side;
  std::string output;
  bool sanitize = false;
};

bool is_download_mojmaps(const std::string& jar, const std::vector<std::string>& args);
Result<MojmapsArgs> parse_mojmaps_args(const std::string& jar,
                                       const std::vector<std::string>& args);
// The Main-Class of a jar's manifest, or why it cannot be had.
tl::expected<std::string, std::string> jar_main_class(const std::filesystem::path& jar);
// The separator of class-path entries on this host.
inline constexpr char kClassPathSeparator = ':';

Result<void> download_mojmaps(const ProcessorRun& run);
Result<void> run_processor(const ProcessorRun& run);

}  // namespace quarnel::forge
