#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "model/l10n_format_error.hpp"

// The game's format grammar for language values ("%s", "%N$s", "%%") and the one check every
// translation passes before it reaches the override store.
namespace quarnel::l10n {

struct PlaceholderRef {
  bool explicit_index = false;
  std::uint32_t index = 0;  // set when explicit; a number too large for 32 bits reads as 0
  friend bool operator==(const PlaceholderRef&, const PlaceholderRef&) = default;
};

// The placeholders of `text` in order, or the first violation of the grammar.
tl::expected<std::vector<PlaceholderRef>, FormatError> parse_format_specs(std::string_view text);

// Whether `translation` refers only to arguments `english` supplies: the larger of its count of
// plain "%s" and its highest explicit index. A broken English text fails with its own error.
tl::expected<void, FormatError> validate_translation(std::string_view english, std::string_view translation);

}  // namespace quarnel::l10n
