#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quarnel::accounts {

// A skin must decode fully as a PNG of 64 x 64 or 64 x 32 pixels; otherwise
// CosmeticImageInvalid with "not a valid PNG: ..." or "skin must be 64x64 or 64x32, got WxH".
Result<void> check_skin_png(std::string_view bytes);

// 8-bit RGBA rows, top first, as a PNG file.
std::string encode_png_rgba(std::uint32_t width, std::uint32_t height, std::string_view pixels);

}  // namespace quarnel::accounts
