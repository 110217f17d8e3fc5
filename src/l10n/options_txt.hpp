#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/options_lines.hpp"

// The translation pack's line in the game's options.txt.
namespace quarnel::l10n {

inline constexpr std::string_view kPackPrefix = "quarnel-translation-";
// The game's options.txt is kilobytes; one far larger is not the game's.
inline constexpr std::uint64_t kOptionsCap = 16ull << 20;

// The value of the last "resourcePacks" line as a JSON array of strings; empty otherwise.
std::vector<std::string> resource_pack_list(const instances::OptionsLines& doc);
// A list entry naming a generated pack of any language, with or without "file/".
bool is_generated_pack_entry(std::string_view entry);
bool lists_generated_pack(std::string_view options_text);

// Every "resourcePacks" line gets `list` as compact JSON; without one, a line goes at the end.
void set_resource_pack_list(instances::OptionsLines& doc, const std::vector<std::string>& list);
// Drops every generated pack's entry and appends "file/<pack_file>" last (the top priority).
void enable_pack_edit(instances::OptionsLines& doc, std::string_view pack_file);
// Drops every generated pack's entry; a document without a "resourcePacks" line stays as it is.
void disable_packs_edit(instances::OptionsLines& doc);

// Under the instance's exclusive maintenance claim: reads <game_dir>/options.txt, applies `edit`
// and replaces the file through a flushed sibling "options.txt.tmp.<pid>.<n>". False when the
// file does not exist (the game writes it at its first start; it is never created here).
Result<bool> update_atomically(const std::filesystem::path& game_dir, std::string_view instance_id,
                               const std::function<void(instances::OptionsLines&)>& edit);

}  // namespace quarnel::l10n
