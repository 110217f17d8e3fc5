/*
 * Words the reasons a JSON value was refused and converts names between snake_case and camelCase
 * for codecs and bindings. `describe_received` names the value by its JSON type, and
 * `invalid_type` and `invalid_value` join that to what was expected. `one_of` lists the accepted
 * names.
 */
#include "ipc/codec.hpp"

#include "util/debug_text.hpp"

namespace quarnel::ipc {

std::string describe_received(const util::Json& value) {
  std::string out;
  switch (value.type()) {
    case util::Json::value_t::null:
      return "null";
    case util::Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Unsigned has its own case because values above the signed 64-bit maximum would not survive
    // `get<std::int64_t>()`.
    case util::Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case util::Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case util::Json::value_t::number_float:
      out = "floating point `";
      util::debug_write(out, value.get<double>());
      return out + "`";
    case util::Json::value_t::string:
      out = "string ";
      util::debug_write(out, value.get_ref<const std::string&>());
      return out;
    case util::Json::value_t::array:
      return "sequence";
    case util::Json::value_t::object:
      return "map";
    case util::Json::value_t::binary:
      return "byte array";
    case util::Json::value_t::discarded:
      break;
  }
  return "unknown";
}

std::string invalid_type(const util::Json& value, std::string_view expected) {
  return "invalid type: " + describe_received(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const util::Json& value, std::string_view expected) {
  return "invalid value: " + describe_received(value) + ", expected " + std::string(expected);
}

std::string one_of(const std::vector<std::string_view>& names) {
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  // An empty list also lands here and gives a bare `one of `; the record codec writes `nothing`
  // itself instead.
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string snake_to_camel(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Only a to z change, whatever the locale: `java_path` becomes `javaPath`, and a leading
    // underscore capitalises too, `_id` giving `Id`.
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper = false;
    out += c;
  }
  return out;
}

std::string camel_to_snake(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      // Each capital starts a word, so `ProfileJson` gives `profile_json` but `URL` gives `u_r_l`;
      // the index check prevents a leading underscore.
      if (i) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quarnel::ipc
