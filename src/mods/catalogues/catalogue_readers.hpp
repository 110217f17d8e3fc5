#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/loader_kind.hpp"

// Readers that turn catalogue text into the program's own values.
namespace quarnel::mods {

// A loader name as a catalogue writes it ("minecraft", "fabric", ...), compared exactly:
// no case folding, no trimming. Plugin platforms, "datapack" and the like give none.
std::optional<instances::LoaderKind> loader_kind_of_catalogue_name(std::string_view name);

// Each name read in order; names that give none are left out, repeats are kept.
std::vector<instances::LoaderKind> loader_kinds_of_catalogue_names(
    std::span<const std::string> names);

// A pack entry's id text as an unsigned decimal: one optional leading "+", then at least one
// digit and nothing else. A sign, any other character or a value of 2^64 or more gives none.
std::optional<std::uint64_t> read_numeric_id(std::string_view text);

}  // namespace quarnel::mods
