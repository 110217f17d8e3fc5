#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/json.hpp"
#include "versions/version_json.hpp"

// A Quilt server starts from a jar we write: a manifest whose Main-Class is the profile's
// launcher and whose Class-Path names the profile's libraries, downloaded beside it.
namespace quarnel::servers {

struct RawServerProfile {
  std::optional<std::string> launcher_main_class;
  std::vector<versions::Library> libraries;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::quilt", "RawServerProfile", {}, ipc::Case::Camel};
  static constexpr auto kFields =
      std::tuple(ipc::field("launcher_main_class", &RawServerProfile::launcher_main_class),
                 ipc::field("libraries", &RawServerProfile::libraries).defaulted());
};

struct ProfileLibrary {
  std::string path;  // plain relative path below libraries/
  std::string url;
  std::string sha1;  // empty: only a Maven coordinate, checked against the repository's .sha1
  friend bool operator==(const ProfileLibrary&, const ProfileLibrary&) = default;
};

struct ServerProfile {
  std::string launcher_class;
  std::vector<ProfileLibrary> libraries;
};

// The profile checked and its libraries resolved for this host (linux, x64), without repeated
// paths. ServerJarUnavailable {"quilt", mc_version, reason} for anything unusable.
Result<ServerProfile> read_server_profile(const util::Json& value, std::string_view mc_version);

// Whether a library path is plain: "/"-separated pieces of ASCII letters, digits and "+-._",
// none empty, "." or "..".
bool usable_library_path(std::string_view path);

// One manifest line, folded at 72 bytes without splitting a UTF-8 character.
void write_manifest_header(std::string& out, std::string_view name, std::string_view value);
std::string quilt_launcher_manifest(const ServerProfile& profile);

// Writes the launcher jar (its one entry the manifest, stored) to `destination` through a
// ".part" sibling.
Result<void> write_quilt_launch_jar(const ServerProfile& profile,
                                    const std::filesystem::path& destination);

// The properties file that tells Quilt's server launcher which jar is the game.
inline constexpr std::string_view kQuiltLauncherProperties =
    "# Written by Quarnel: the jar Quilt's server launcher loads as Minecraft.\n"
    "serverJar=server.jar\n";

}  // namespace quarnel::servers
