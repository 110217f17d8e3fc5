#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/command.hpp"
#include "model/mod_source.hpp"
#include "mods/modpack/source/pack_source.hpp"
#include "network/url.hpp"

// Import links: a `quarnel:` deep link or a pasted catalogue page address, turned into the pack
// (and maybe the version) it names. Read-only: a link can open a confirmation, never install.
namespace quarnel::mods::modpack {

struct ParsedImportUrl {
  ModSource source = ModSource::Modrinth;  // Modrinth or CurseForge only
  std::string project;                      // as written in the link
  std::optional<std::string> version;
  friend bool operator==(const ParsedImportUrl&, const ParsedImportUrl&) = default;
};

struct ResolvedImportUrl {
  instances::ModpackHit hit;
  std::optional<std::string> version_id;

  friend bool operator==(const ResolvedImportUrl&, const ResolvedImportUrl&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ResolvedImportUrl",
                                         " The pack an import link names."};
  static constexpr auto kFields = std::tuple(
      ipc::field("hit", &ResolvedImportUrl::hit),
      ipc::field("version_id", &ResolvedImportUrl::version_id)
          .doc(" The named version's id; `null` when the link names none or one the catalogue\n"
               " no longer lists."));
};

// Hosts of the catalogue web sites, each accepted bare and under "www.".
inline constexpr std::string_view kModrinthSiteHost = "modrinth.com";
inline constexpr std::string_view kCurseForgeSiteHost = "curseforge.com";

Result<ParsedImportUrl> parse_import_url(std::string_view link);
Result<ParsedImportUrl> parse_page_url(const network::UrlParts& url);
Result<ParsedImportUrl> parse_deep_link(const network::UrlParts& url);
Result<std::string> check_link_ref(std::string_view ref);

using PackSourceFactory = std::function<std::unique_ptr<PackSource>(ModSource)>;
// At most two catalogue calls: `resolve`, then `versions` only when the link names a version.
Result<ResolvedImportUrl> resolve_import_url(std::string_view link,
                                             const PackSourceFactory& source_for = pack_source_for);

Result<ResolvedImportUrl> modpack_resolve_url(std::string url);
void register_import_url_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
