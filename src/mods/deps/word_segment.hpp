#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel::mods {

// A run-together mod id as spaced dictionary words ("farmersdelight" -> "farmers delight"),
// or nothing when it yields fewer than two pieces.
std::optional<std::string> word_segment(std::string_view id);

// The number of words in the built-in dictionary.
std::size_t word_segment_dictionary_size();

}  // namespace quarnel::mods
