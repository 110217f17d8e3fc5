#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"

// The game's published ProGuard mappings turned into the tab-indented text the installer tool
// writes for "--sanitize", byte for byte, or the reason it cannot be.
namespace quarnel::forge {

tl::expected<std::string, std::string> parse_proguard_mappings(std::string_view text);

}  // namespace quarnel::forge
