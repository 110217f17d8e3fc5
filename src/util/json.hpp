#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel::util {

// Declaration-ordered JSON: what we write as text. Plain `nlohmann::json` keeps members in
// byte order of their keys, which is the form values take once they leave a record.
using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Compact JSON text. Bytes that are not valid UTF-8 (OS paths can carry them) become U+FFFD
// instead of throwing halfway through a write.
std::string dump_compact(const OrderedJson& j);
std::string dump_compact(const Json& j);

// False when arrays and objects nest deeper than `limit`. The parser copes, but copying, writing
// or walking a value recurses once per level, so a hostile text could exhaust the stack.
bool nesting_within(std::string_view json, std::size_t limit);

// Parses JSON from outside. Copying or writing a value recurses once per nesting level, so a
// document nested deeper than `max_depth` is refused here, before it can exhaust the stack.
// Throws `std::invalid_argument` for that and the parser's own exceptions for the rest.
Json parse_json(std::string_view text, std::size_t max_depth = 128);

// The same value with every object's members in byte order of their keys.
Json to_sorted(const OrderedJson& j);

}  // namespace quarnel::util
