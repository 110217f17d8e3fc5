#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "util/json.hpp"
#include "verify/install_profile.hpp"
#include "versions/version_json.hpp"

// What an installer jar carries besides its profile: the maven/ tree, data files named by the
// profile, the legacy universal jar; and the rules that turn coordinates and placeholders into
// paths. Every path taken from the installer stays inside the folder it is meant for.
namespace quarnel::forge {

// The paths a processor run works with.
struct ProcessorEnv {
  std::filesystem::path libraries_root;
  std::filesystem::path work_dir;  // forge/cache/<mc>-<fv>
  std::filesystem::path installer_jar;
  std::filesystem::path client_jar;
  std::filesystem::path java;  // empty: "java" from PATH
};

// Creates the parent folders, then writes `bytes` through a temporary sibling and a rename.
Result<void> write_replacing(const std::filesystem::path& target, std::string_view bytes);

// libraries_root / the coordinate's Maven path, refused when it would leave the folder.
Result<std::filesystem::path> library_path(const std::filesystem::path& libraries_root,
                                           std::string_view coordinate);
// "[coordinate]" to its path in the libraries folder; ForgeInstallerCorrupted otherwise.
Result<std::string> bracket_coordinate_path(std::string_view text,
                                            const std::filesystem::path& libraries_root);
std::optional<std::string> builtin_placeholder(std::string_view name, const ProcessorEnv& env);
// Writes the installer entry into the work folder under its own file name; answers the path.
Result<std::string> extract_installer_entry(const std::string& name, std::string_view installer,
                                            const std::filesystem::path& work_dir);
Result<std::string> resolve_data_value(const std::string& name,
                                       const std::map<std::string, verify::DataEntry>& data,
                                       const ProcessorEnv& env, std::string_view installer);
// Every {placeholder} replaced, then a whole "[coordinate]" turned into its library path.
Result<std::string> resolve_processor_argument(const std::string& argument,
                                               const std::map<std::string, verify::DataEntry>& data,
                                               const ProcessorEnv& env, std::string_view installer);
// Every maven/ entry written under the libraries folder, after all of them were read and found
// safe; one unsafe or unreadable entry writes nothing.
Result<void> extract_maven_tree(std::string_view installer,
                                const std::filesystem::path& libraries_root);

// The oldest installers: the version record in "versionInfo", the universal jar inside the
// installer at "install"/"filePath", placed at "install"/"path" among the libraries.
Result<versions::VersionDetails> legacy_version_info(const util::Json& profile,
                                                     const std::string& mc, const std::string& fv);
Result<std::string> legacy_universal_jar(const util::Json& profile, std::string_view installer,
                                         const std::string& mc, const std::string& fv);
Result<std::string> legacy_install_path(const std::string& coordinate, const std::string& mc,
                                        const std::string& fv);

}  // namespace quarnel::forge
