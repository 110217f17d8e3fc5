#include "headless/wire.hpp"

#include "ipc/command.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::headless {

std::string json_string(std::string_view text) {
  std::string out;
  if (util::append_json_string(out, text) == std::string_view::npos) return out;
  return util::dump_compact(util::Json(std::string(text)));
}

std::string event_text(std::string_view event, std::string_view payload_json) {
  std::string text;
  text.reserve(event.size() + payload_json.size() + 32);
  text += "{\"event\": ";
  text += json_string(event);
  text += ", \"payload\": ";
  // An empty payload would make the whole message unparsable.
  text += payload_json.empty() ? std::string_view("null") : payload_json;
  text += '}';
  return text;
}

namespace {

std::optional<util::KeyRepeat> first_repeat(const util::RecordDocument& doc,
                                            const util::Json& value) {
  if (value.is_object()) {
    if (auto repeat = doc.repeated_key(value)) return repeat;
    for (const auto& [key, child] : value.items()) {
      if (auto repeat = first_repeat(doc, child)) return repeat;
    }
  } else if (value.is_array()) {
    for (const auto& child : value) {
      if (auto repeat = first_repeat(doc, child)) return repeat;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> repeated_member(const util::RecordDocument& arguments,
                                           std::string_view command) {
  const util::Json& root = arguments.root();
  if (!root.is_object()) return std::nullopt;
  if (auto repeat = arguments.repeated_key(root)) {
    return ipc::detail::invalid_args(repeat->key, command, repeat->failure);
  }
  for (const auto& [key, value] : root.items()) {
    if (auto repeat = first_repeat(arguments, value)) {
      return ipc::detail::invalid_args(key, command, repeat->failure);
    }
  }
  return std::nullopt;
}

}  // namespace quarnel::headless
