#pragma once

#include <string>
#include <string_view>

// Small text rules shared by the Java parts.
namespace quarnel::java {

// Without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);
// Without Unicode white space (UTF-8) at either end.
std::string_view trim_unicode(std::string_view text);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace quarnel::java
