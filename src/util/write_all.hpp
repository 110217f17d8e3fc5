#pragma once

#include <string_view>

namespace quarnel::util {

// Writes every byte to `fd`, again after an interrupted write; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace quarnel::util
