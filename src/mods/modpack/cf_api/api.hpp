#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/curseforge.hpp"
#include "mods/modpack/cf_api/listing_records.hpp"

// How the modpack code talks to the CurseForge API: the user's key in one header, one status
// rule, strict answers, the CurseForge codes the requests use.
namespace quarnel::mods::modpack::cf_api {

inline constexpr std::string_view kGameId = "432";
inline constexpr std::uint32_t kModpackClassId = 4471;
inline constexpr std::uint32_t kLargestPage = 50;
inline constexpr std::string_view kVersionListSize = "50";
inline constexpr std::string_view kKeyHeader = "x-api-key";
inline constexpr std::string_view kLabel = "modpacks";

using mods::build_query;
using mods::percent_encode;

// The user's stored key, checked: none is ModsPlatformAuth `missing`, one with a control
// character `invalid`. Nothing is sent in either case.
Result<std::string> checked_key(const std::optional<std::string>& key);
// The same for the key of this run's key source.
Result<std::string> stored_key();

// An id as one path segment. An empty or dots-only id names no project and would let the URL
// rules move the request (with the key) to another endpoint: ModsNotFound of CurseForge.
Result<std::string> id_segment(std::string_view id);

// A refused key is deleted, a block page is unreachable (the mod catalogue's one rule).
using mods::check_curseforge_status;

// GET with the key; transport failures as ModsNetwork for `url`, other network errors as they are.
Result<network::GatedResponse> cf_send_get(const std::string& url, const std::string& key);

// GET, status checked, answer read strictly as `T` (ModsDecode of CurseForge otherwise).
template <class T>
Result<T> cf_get(const std::string& url, const std::string& key) {
  auto response = cf_send_get(url, key);
  if (!response) return error::fail(std::move(response.error()));
  if (auto failure = check_curseforge_status(response->status, response->body, url))
    return error::fail(std::move(*failure));
  return decode_answer<T>(response->body, ModSource::Curseforge);
}

// A file's `gameVersions` split: loader names (canonical, first appearance, no repeats) and the
// game versions (as written, in order); "client" and "server" tags dropped.
struct GameVersionSplit {
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
};
GameVersionSplit split_game_versions(std::vector<std::string> tags);

}  // namespace quarnel::mods::modpack::cf_api
