#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/compat/violations.hpp"

// Catalogue builds the version-conflict fix planner may offer, and what their jars declare: a
// probed build lands in the shared mod cache exactly as an install would put it there, so
// installing the offered build afterwards reuses the file.
namespace quarnel::mods::compat {

// Every build whose primary file passes vetting, in list order.
std::vector<ModVersion> all_fix_candidates(const std::vector<ModVersion>& builds);
// The vetted builds among the first `installed_at` of the list (newest first, so the newer
// ones); a build dropped by vetting still takes up its place.
std::vector<ModVersion> newer_fix_candidates(const std::vector<ModVersion>& builds,
                                             std::size_t installed_at);

// The build's jar facts, read from its file in the mod cache (fetched when missing); none when
// the file is not a readable jar. Only the lists of the answer are filled. Downloads and
// digest failures are errors.
Result<std::optional<PreflightJar>> version_fix_probe_candidates(
    const std::filesystem::path& data_root, const ModVersion& build, bool modern);

// The mod's own version inside a catalogue version number, taking the installed build's number
// `installed_number` around the installed mod version as the pattern: "mc1.20.1-0.6.0" against
// "mc1.20.1-0.5.3" and "0.5.3" gives "0.6.0".
std::optional<std::string> mod_version_from_version_number(
    std::string_view candidate_number, const std::optional<std::string>& installed_number,
    std::string_view installed_version);

}  // namespace quarnel::mods::compat
