#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/catalogue_http.hpp"

// What the FTB and ATLauncher pack catalogues read the same way.
namespace quarnel::mods::modpack {

inline constexpr std::string_view kModpackRequestLabel = "modpacks";

// GET with the catalogue user agent; a status outside 2xx (404 included) is ModsNetwork
// "HTTP <status>", an answer that does not read as `T` is ModsDecode of the source.
template <class T>
Result<T> pack_catalogue_get(const std::string& url, ModSource source) {
  return get_answer<T>(url, source, /*not_found_is_own=*/false, {}, kModpackRequestLabel);
}

// An id that names no folder ("", ".", "..", "...") would drop or climb a path segment.
bool is_usable_path_id(std::string_view id);

// "fabric", "quilt", "forge" or "neoforge", exactly; nothing else names a pack's loader.
std::optional<instances::LoaderKind> pack_loader_of(std::string_view name);

// Seconds since 1970 as "2023-11-14T22:13:20+00:00"; empty outside the years 0 to 9999.
std::string unix_seconds_rfc3339(std::int64_t seconds);

// A pack file's place in the game folder: refused when empty, holding a backslash, rooted,
// with a drive letter, starting with a "." component or climbing with "..".
bool is_unsafe_install_path(std::string_view path);

// Catalogue addresses the window may load or open: "http://" or "https://" ones only, so no
// pack can hand it a file:, javascript: or custom-scheme link.
bool is_web_address(std::string_view url);

// The user's CurseForge key as every CurseForge client gets it (the key store in the program);
// none when no key is stored. There is no built-in key.
std::optional<std::string> stored_curseforge_key();

// Whether a pack file's address is an http(s) URL on a host the program downloads from.
bool is_allowed_download(const std::string& url);

// A text that holds nothing but white space.
bool is_blank(std::string_view text);

}  // namespace quarnel::mods::modpack
