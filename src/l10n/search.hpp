#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/records.hpp"
#include "model/installed_mod.hpp"

// Finding a string anywhere in one instance: forgiving of the placeholders the game filled in and
// the colour codes it hid.
namespace quarnel::l10n {

inline constexpr std::size_t kSearchHitCap = 200;

enum class MatchRank { Contains = 0, Prefix = 1, Exact = 2 };

// Section signs and the character after each dropped, white space collapsed, lower-cased.
std::string normalize_search_text(std::string_view text);
// `query` already normalised.
std::optional<MatchRank> match_text(std::string_view query, std::string_view candidate);

std::string search_cache_key(const std::filesystem::path& instance_dir, std::string_view code,
                             const std::vector<mods::InstalledMod>& rows);

// The whole search over already listed rows (an unreadable inventory is no rows).
SearchResult search_instance(const std::filesystem::path& instance_dir, const std::filesystem::path& l10n_dir,
                             std::string_view code, const std::vector<mods::InstalledMod>& rows,
                             std::string_view query);

}  // namespace quarnel::l10n
