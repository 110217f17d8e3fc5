#pragma once

#include <string_view>

#include "mods/deps/range_description.hpp"

namespace quarnel::mods {

// The range decomposed into clauses; what cannot be decomposed is `unparseable` with its raw text.
RangeDescription describe_range(std::string_view raw, RangeFamily family);

}  // namespace quarnel::mods
