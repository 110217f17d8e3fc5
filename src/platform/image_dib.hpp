#pragma once

#include <functional>
#include <string_view>

#include "platform/image.hpp"

// The readers of BMP files and ICO icons behind `platform::decode`. Both answer RGBA.
namespace quarnel::platform {

using PngReader = std::function<ImageResult<Image>(std::string_view)>;

bool looks_like_bmp(std::string_view bytes);
bool looks_like_ico(std::string_view bytes);

ImageResult<Image> decode_bmp(std::string_view bytes);
// The largest frame that decodes; frames stored as PNG go to `png`.
ImageResult<Image> decode_ico(std::string_view bytes, const PngReader& png);

}  // namespace quarnel::platform
