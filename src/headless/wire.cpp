/*
 * Builds the JSON text of events and checks the arguments of calls. An event text is a head
 * holding the escaped name, joined to a payload taken verbatim, so a burst builds its head once.
 * The checks work at different stages: values_within scans raw text, while repeated_member walks a
 * parsed document that still knows its duplicate keys.
 */
#include "headless/wire.hpp"

#include "ipc/command.hpp"
#include "util/json.hpp"
#include "util/json_scan.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::headless {

std::string json_string(std::string_view text) {
  std::string out;
  // npos means the whole text was appended; otherwise the partial result is dropped and the dump
  // starts over from the full text.
  if (util::append_json_string(out, text) == std::string_view::npos) return out;
  return util::dump_compact(util::Json(std::string(text)));
}

bool values_within(std::string_view json, std::size_t limit) {
  // Each opener and separator starts at most one more value.
  std::size_t count = 1;
  // Closers add nothing: "[1,2]" starts at 1, and "[" and "," bring it to 3, the array and its two
  // values.
  const bool within = util::scan_json_structure(
      json, [&](char c) { return c == ']' || c == '}' || ++count <= limit; });
  return within && count <= limit;
}

namespace {

std::string event_head(std::string_view event) {
  return "{\"event\": " + json_string(event) + ", \"payload\": ";
}

std::string event_text_after(std::string_view head, std::string_view payload_json) {
  std::string text;
  // The 5 covers the closing brace and the four letters of a substituted null.
  text.reserve(head.size() + payload_json.size() + 5);
  text += head;
  // An empty payload would make the whole message unparsable.
  text += payload_json.empty() ? std::string_view("null") : payload_json;
  text += '}';
  return text;
}

}  // namespace

std::string event_text(std::string_view event, std::string_view payload_json) {
  return event_text_after(event_head(event), payload_json);
}

void append_event_texts(std::vector<std::string>& out, std::string_view event,
                        std::span<const std::string> payloads_json) {
  const std::string head = event_head(event);
  out.reserve(out.size() + payloads_json.size());
  for (const std::string& payload : payloads_json) out.push_back(event_text_after(head, payload));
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
  // A repeat at the top level is reported under its own key, a deeper one under the argument
  // holding it: {"a":{"b":1,"b":2}} names a.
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
