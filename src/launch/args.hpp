#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "accounts/account.hpp"
#include "error/error.hpp"
#include "launch/quick_play.hpp"
#include "versions/version_json.hpp"

// The game's command line from an installed version record: argument templates and their rules,
// placeholders, the class path, heap flags and the user's extra JVM arguments.
namespace quarnel::launch {

using Placeholders = std::map<std::string, std::string, std::less<>>;

// The game access token of an account; only Microsoft accounts ask for it.
using TokenReader =
    std::function<Result<std::optional<std::string>>(std::string_view account_id)>;

struct ArgumentContext {
  std::filesystem::path libraries_dir;
  std::filesystem::path assets_dir;
  std::filesystem::path natives_dir;
  std::filesystem::path game_dir;
  std::filesystem::path version_jar;
  const versions::VersionDetails* record = nullptr;
  const accounts::Account* account = nullptr;
  std::string os;
  std::string arch;
  std::optional<QuickPlay> quick_play;
  TokenReader read_token;  // empty: the credential store
  // Where the game reads its assets by name (an old index's copies); empty: the assets folder.
  std::filesystem::path game_assets;
  // The version's log configuration argument, its path in place; the last JVM argument.
  std::optional<std::string> logging_argument;
};

// "${name}" replaced where the table has the name; everything else stays as written.
std::string substitute_placeholders(std::string_view text, const Placeholders& table);

bool rules_allow(const std::vector<versions::Rule>& rules, std::string_view os,
                 std::string_view arch, const std::vector<std::string>& features);

std::vector<std::string> expand_arguments(const std::vector<versions::Argument>& entries,
                                          const Placeholders& table, std::string_view os,
                                          std::string_view arch,
                                          const std::vector<std::string>& features);

// "-Djava.library.path=<natives>", "-cp", "<class path>" for records without JVM templates.
std::vector<std::string> legacy_jvm_arguments(const Placeholders& table);

// Every library file the rules admit, then the version jar, joined with the platform separator.
// A library path that would leave the libraries folder is refused.
Result<std::string> build_classpath(const std::vector<versions::Library>& libraries,
                                    const std::filesystem::path& libraries_dir,
                                    const std::filesystem::path& version_jar, std::string_view os,
                                    std::string_view arch);

// The library's native archive for the platform, or none.
std::optional<std::filesystem::path> native_artifact_path(const versions::Library& library,
                                                          const std::filesystem::path& libraries_dir,
                                                          std::string_view os,
                                                          std::string_view arch);

struct PlainJar {
  std::filesystem::path jar;
};
struct DerivedJar {
  std::filesystem::path version_jar;
  std::filesystem::path client_jar;
  std::optional<std::string> client_sha1;
};
using VersionJarPlan = std::variant<PlainJar, DerivedJar>;

// Loader records whose JVM arguments name "${version_name}" need a jar named after their own id.
Result<VersionJarPlan> effective_version_paths(const versions::VersionDetails& record,
                                               const std::filesystem::path& versions_dir,
                                               std::string_view version_id,
                                               std::string_view base_id);

// JVM arguments, main class, game arguments. Nothing here is logged: the list holds the token.
Result<std::vector<std::string>> build_game_arguments(const ArgumentContext& context);

std::vector<std::string> heap_arguments(std::optional<std::uint32_t> min_mb, std::uint32_t max_mb);

// The user's free text as separate tokens, without control characters and within 4095 bytes.
std::vector<std::string> sanitize_extra_jvm_args(std::string_view text);

// A loader id built over `mc_version`: the loader's name and version, or none.
struct LoaderIdMatch {
  std::string kind;
  std::string loader_version;
};
std::optional<LoaderIdMatch> parse_loader_version_id(std::string_view id,
                                                     std::string_view mc_version);

}  // namespace quarnel::launch
