#include "headless/wire.hpp"

#include "util/json.hpp"

namespace quarnel::headless {

std::string json_string(std::string_view text) {
  return util::dump_compact(util::Json(std::string(text)));
}

std::string event_text(std::string_view event, std::string_view payload_json) {
  std::string text = "{\"event\": ";
  text += json_string(event);
  text += ", \"payload\": ";
  // An empty payload would make the whole message unparsable.
  text += payload_json.empty() ? std::string_view("null") : payload_json;
  text += '}';
  return text;
}

bool nesting_within(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : json) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace quarnel::headless
