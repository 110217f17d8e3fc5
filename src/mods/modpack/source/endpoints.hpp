#pragma once

#include <string>
#include <vector>

#include "mods/catalogues/platform.hpp"

namespace quarnel::mods::modpack {

// Every outside address the modpack sources talk to besides the two catalogue APIs' bases of
// mods/catalogues/platform.hpp. Unit tests pass fixture addresses; the program uses the
// defaults, which whole-program tests map to fixtures with QUARNEL_TEST_HOST_MAP.
struct ModpackEndpoints {
  std::string modrinth_api = std::string(kModrinthApi);
  std::string curseforge_api = std::string(kCurseForgeApi);
  // Where a Modrinth pack's own files may come from.
  std::string modrinth_cdn_host = "cdn.modrinth.com";
  // CurseForge's file servers.
  std::vector<std::string> curseforge_cdn_hosts = {"edge.forgecdn.net", "mediafilez.forgecdn.net"};
  std::string curseforge_website = "https://www.curseforge.com";
  std::string ftb_api = "https://api.feed-the-beast.com/v1/modpacks";
  // Where FTB's own files are served.
  std::string ftb_files_host = "dist.creeper.host";
  std::string atlauncher_api = "https://api.atlauncher.com";
  std::string atlauncher_mirror = "https://download.nodecdn.net/containers/atl";
  // Pages whose links can be imported, bare or with "www.".
  std::string modrinth_link_host = "modrinth.com";
  std::string curseforge_link_host = "curseforge.com";
};

}  // namespace quarnel::mods::modpack
