#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "model/mod_source.hpp"
#include "mods/modpack/schema/records.hpp"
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

Result<ParsedImportUrl> parse_import_url(std::string_view link);
Result<ParsedImportUrl> parse_page_url(const network::UrlParts& url);
Result<ParsedImportUrl> parse_deep_link(const network::UrlParts& url);
Result<std::string> check_link_ref(std::string_view ref);

using PackSourceFactory = std::function<std::unique_ptr<PackSource>(ModSource)>;
// At most two catalogue calls: `resolve`, then `versions` only when the link names a version.
Result<ResolvedImportUrl> resolve_import_url(
    std::string_view link,
    const PackSourceFactory& source_for = static_cast<std::unique_ptr<PackSource> (*)(ModSource)>(
        pack_source_for));

Result<ResolvedImportUrl> modpack_resolve_url(std::string url);
void register_import_url_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
