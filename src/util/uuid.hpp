#pragma once

#include <string>
#include <string_view>

namespace quarnel::util {

// 16 bytes as 8-4-4-4-12 lower-case hex.
std::string uuid_text(std::string_view bytes16);
// A random version-4 UUID, lower case and hyphenated.
std::string random_uuid_v4();

}  // namespace quarnel::util
