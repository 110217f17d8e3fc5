/*
 * Writes JSON values as text, parses text from outside after a depth check, and rebuilds ordered
 * values as sorted ones. The depth check scans the raw text, so a refused document is never built
 * as a value.
 */
#include "util/json.hpp"

#include "util/json_scan.hpp"

namespace quarnel::util {

std::string dump_compact(const OrderedJson& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string dump_compact(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool nesting_within(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  return scan_json_structure(json, [&](char c) {
    // With a limit of 2, the third bracket of "[[[" makes the depth 3; the false stops the scan
    // and becomes the answer.
    if (c == '[' || c == '{') return ++depth <= limit;
    // A stray closer at depth zero is passed over, since the unsigned count would wrap; the parser
    // rejects such text.
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return true;
  });
}

Json parse_json(std::string_view text, std::size_t max_depth) {
  if (!nesting_within(text, max_depth)) {
    throw std::invalid_argument("recursion limit exceeded: nested deeper than " +
                                std::to_string(max_depth));
  }
  return Json::parse(text);
}

Json to_sorted(const OrderedJson& j) {
  switch (j.type()) {
    case OrderedJson::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, value] : j.items()) out[key] = to_sorted(value);
      return out;
    }
    case OrderedJson::value_t::array: {
      Json out = Json::array();
      for (const auto& value : j) out.push_back(to_sorted(value));
      return out;
    }
    // Each number kind is taken out as its own type, so 1048576.0 stays a float and is not written
    // as an integer.
    case OrderedJson::value_t::string:
      return j.get<std::string>();
    case OrderedJson::value_t::boolean:
      return j.get<bool>();
    case OrderedJson::value_t::number_integer:
      return j.get<std::int64_t>();
    case OrderedJson::value_t::number_unsigned:
      return j.get<std::uint64_t>();
    case OrderedJson::value_t::number_float:
      return j.get<double>();
    case OrderedJson::value_t::binary:
      return Json::binary(j.get_binary());
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded:
      break;
  }
  return nullptr;
}

}  // namespace quarnel::util
