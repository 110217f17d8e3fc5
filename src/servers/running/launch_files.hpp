#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "servers/records/properties.hpp"

// What a server folder says about how it starts: bounded readers of its text files and jar
// manifests, the Forge and NeoForge launch finder, and the checks on a Quilt launcher.
namespace quarnel::servers {

// Texts read from a server folder are cut at kServerTextCap (1 MiB) and decoded with U+FFFD for
// invalid bytes.
using records::kServerTextCap;

struct Absent {};
struct ReadFailed {
  std::string details;
};
using TextRead = std::variant<std::string, Absent, ReadFailed>;

TextRead read_text_capped(const std::filesystem::path& file);
TextRead read_zip_entry_text(const std::filesystem::path& zip, const std::string& entry);

// The value of a main-section attribute of a jar manifest; names compare in any ASCII case,
// continuation lines are joined, the first match wins.
std::optional<std::string> manifest_attribute(std::string_view manifest, std::string_view name);
// The value of `key` in properties text (no escapes, no continuations); case-sensitive key.
std::optional<std::string> properties_value(std::string_view text, std::string_view key);

// The names of one folder's sub-folders, or of its ".jar" files (any case), in byte order; links
// are left out. A missing folder gives none; a failed listing gives ReadFailed.
std::variant<std::vector<std::string>, ReadFailed> list_subdirs(const std::filesystem::path& dir);
std::variant<std::vector<std::string>, ReadFailed> list_jar_files(
    const std::filesystem::path& dir);

// A comment line of run.sh or run.bat: "#", "::", "rem" or "@rem" (as a word), after blanks.
bool is_script_comment(std::string_view line);

// The version folder a run-script token names under `library_folder` ("@<folder>/<version>/
// {win,unix}_args.txt", quotes and backslashes allowed), or none.
std::optional<std::string> args_file_version(std::string_view token,
                                             std::string_view library_folder);

// How a Forge or NeoForge server folder starts.
struct ForgeLaunch {
  struct ArgsFile {
    std::string args_file;  // relative, "/"-separated, ending in unix_args.txt
    std::string version;
    friend bool operator==(const ArgsFile&, const ArgsFile&) = default;
  };
  struct Jar {
    std::string file_name;
    friend bool operator==(const Jar&, const Jar&) = default;
  };
  struct Ambiguous {
    std::vector<std::string> labels;
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  std::variant<ArgsFile, Jar, Ambiguous, NotFound> value;
  friend bool operator==(const ForgeLaunch&, const ForgeLaunch&) = default;
};

// The version folders the run scripts name and whose unix_args.txt exists, else every such
// folder under the loader's libraries, plus (Forge only) the Forge server jars at the top.
// Never fails: what cannot be read counts as absent.
ForgeLaunch detect_server_kind(const std::filesystem::path& server_dir, bool neoforge);
bool is_forge_server_jar(const std::filesystem::path& jar);

inline constexpr std::string_view kQuiltLauncherClass =
    "org.quiltmc.loader.impl.launch.server.QuiltServerLauncher";

// Whether `path` is a regular file (not a folder or link); not found is false; any other failure
// to look is Io.
Result<bool> metadata_or_io_error(const std::filesystem::path& path);
// "quilt-server-launch.jar", else "server.jar" when its Main-Class is Quilt's server launcher.
Result<std::string> quilt_launch_jar(const std::filesystem::path& runtime);
// The Class-Path entries of `jar` in `dir` that are not there; the jar itself when it cannot be
// read.
std::vector<std::string> missing_class_path_entries(const std::filesystem::path& dir,
                                                    const std::string& jar);

}  // namespace quarnel::servers
