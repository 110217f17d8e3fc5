#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instances/options_lines.hpp"

// The translation pack's line in the game's options.txt.
namespace quarnel::l10n {

inline constexpr std::string_view kPackPrefix = "quarnel-translation-";

// The value of the last "resourcePacks" line as a JSON array of strings; empty otherwise.
std::vector<std::string> resource_pack_list(const instances::OptionsLines& doc);
// A list entry naming a generated pack of any language, with or without "file/".
bool is_generated_pack_entry(std::string_view entry);
bool lists_generated_pack(std::string_view options_text);

}  // namespace quarnel::l10n
