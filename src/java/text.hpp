#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.hpp"

// Small text rules shared by the Java parts.
namespace quarnel::java {

// Without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);
// Without Unicode white space (UTF-8) at either end.
std::string_view trim_unicode(std::string_view text);
// ASCII letters in lower case.
using util::ascii_lower;
bool iequals_ascii(std::string_view a, std::string_view b);
// The lines of `text`, split at line feeds, each without a final carriage return.
std::vector<std::string_view> split_lines(std::string_view text);
// Without double quotes at either end.
std::string_view strip_quotes(std::string_view text);

}  // namespace quarnel::java
