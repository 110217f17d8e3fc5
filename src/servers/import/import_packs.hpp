#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "servers_runtime/server_core.hpp"

// Modpacks given as a server import: a Modrinth pack ("modrinth.index.json") or a CurseForge
// pack ("manifest.json") at the staged root. Only what a server needs is read; the catalogues
// are never asked.
namespace quarnel::servers {

enum class ServerPackKind { Modrinth, CurseForge };

// The one host a Modrinth pack's server files may come from.
inline constexpr std::string_view kModrinthCdnHost = "cdn.modrinth.com";

struct MrServerFile {
  std::string path;  // relative to runtime/, checked plain
  std::string sha1;  // lower-cased as given
  std::string url;
  friend bool operator==(const MrServerFile&, const MrServerFile&) = default;
};

struct MrServerPack {
  std::string name;
  std::string mc_version;
  std::vector<MrServerFile> files;
  servers_runtime::ServerCore loader = servers_runtime::ServerCore::Vanilla;
  std::optional<std::string> loader_version;
};

struct CfServerPack {
  std::string name;
  std::string mc_version;
  servers_runtime::ServerCore loader = servers_runtime::ServerCore::Vanilla;
  std::optional<std::string> loader_version;
  bool self_contained = false;
};

// The refusal of a CurseForge pack whose mods are only listed as downloads.
inline constexpr std::string_view kCurseForgeNotSelfContained =
    "This CurseForge pack references its mods as downloads rather than bundling them. Import it "
    "as a client modpack first, then use \"Create server from instance\".";

// Modrinth when "modrinth.index.json" is a regular file, else CurseForge for "manifest.json".
std::optional<ServerPackKind> server_pack_kind(const std::filesystem::path& root);

// Parsers of the index and manifest texts; `root` only for the CurseForge "mods" look.
// Failures are ServerImportInvalidArchive.
Result<MrServerPack> parse_modrinth_server_pack(std::string_view text);
Result<CfServerPack> parse_curseforge_server_pack(std::string_view text,
                                                  const std::filesystem::path& root);
Result<MrServerPack> read_modrinth_server_pack(const std::filesystem::path& root);
Result<CfServerPack> read_curseforge_server_pack(const std::filesystem::path& root);

// "forge-47.2.0" as forge and "47.2.0"; an unknown name is vanilla. Never fails.
std::pair<servers_runtime::ServerCore, std::optional<std::string>> parse_cf_loader_id(
    std::string_view id);

// A pack file path that stays inside runtime/: relative, no "..", no "\", no drive.
bool plain_pack_path(std::string_view path);

// "overrides", then "server-overrides", merged into `runtime` (never "client-overrides").
Result<void> apply_server_overrides(const std::filesystem::path& root,
                                    const std::filesystem::path& runtime);
// `src` copied over `dst`: links passed over, files replaced, nothing deleted.
Result<void> merge_dir_into(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace quarnel::servers
