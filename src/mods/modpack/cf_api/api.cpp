/*
 * Prepares keyed CurseForge requests and sorts the tags that come back. Callers check the key and
 * turn ids into path segments first, then send the GET with the key in its header. Both
 * preparations return an error before a request is made, so a bad key or id stops the call early.
 */
#include "mods/modpack/cf_api/api.hpp"

#include <algorithm>

#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/compat/platform_verdict.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods::modpack::cf_api {

namespace v = error::variants;

Result<std::string> checked_key(const std::optional<std::string>& key) {
  if (!key) return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Missing});
  // A control character such as a line feed could end the header early and start another, so such
  // a key is refused here.
  if (!key_is_header_safe(*key))
    return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid});
  return *key;
}

Result<std::string> stored_key() {
  const auto keys = curseforge_key_source();
  return checked_key(keys.current ? keys.current() : std::nullopt);
}

Result<std::string> id_segment(std::string_view id) {
  // `all_of` is true for an empty range, so this test covers the empty id too.
  if (std::all_of(id.begin(), id.end(), [](char c) { return c == '.'; }))
    return error::fail(not_found(ModSource::Curseforge));
  return segment(id);
}

Result<network::GatedResponse> cf_send_get(const std::string& url, const std::string& key) {
  return catalogue_get(url, {{std::string(kKeyHeader), key}}, kLabel);
}

GameVersionSplit split_game_versions(std::vector<std::string> tags) {
  GameVersionSplit out;
  for (auto& tag : tags) {
    if (const auto loader = compat::loader_from_name(tag)) {
      // The tag becomes its canonical token before the search for repeats, so two spellings of one
      // loader give one entry. {"1.20.1", "Forge", "Client"} ends as version "1.20.1" and loader
      // "forge".
      std::string name(util::to_token(*loader));
      if (std::find(out.loaders.begin(), out.loaders.end(), name) == out.loaders.end())
        out.loaders.push_back(std::move(name));
    } else if (!compat::is_side_tag(tag)) {
      out.game_versions.push_back(std::move(tag));
    }
  }
  return out;
}

}  // namespace quarnel::mods::modpack::cf_api
