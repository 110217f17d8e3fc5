#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mods/repair/repair_plan.hpp"

// The mods a log names: the ones a server says the client lacks, and the client's mods a server
// refused. Ids are compared ignoring ASCII case; the first spelling seen is kept.
namespace quarnel::logs {

using mods::repair::CitedMod;

std::vector<CitedMod> scan_cited_mods(std::string_view text);
std::vector<std::string> parse_mismatched_mod_list(std::string_view text);

// The file name of the damaged jar the log names nearest its first corruption marker.
std::optional<std::string> extract_corrupt_jar(std::string_view text);
// The ids of "Mod 'Name' (id)" mentions, in order, once each.
std::vector<std::string> extract_conflict_mods(std::string_view text);

}  // namespace quarnel::logs
