#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Texts the headless server puts on the wire.
namespace quarnel::headless {

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// The WebSocket message for one event. The payload is JSON text already and goes in as is.
std::string event_text(std::string_view event, std::string_view payload_json);
// The messages for a burst of one event, appended to `out` in order.
void append_event_texts(std::vector<std::string>& out, std::string_view event,
                        std::span<const std::string> payloads_json);

// True when the JSON text holds at most `limit` values and members (counted from its commas,
// colons and brackets outside strings), so a body of many tiny values is refused before a
// parse that would take many times its size.
bool values_within(std::string_view json, std::size_t limit);

}  // namespace quarnel::headless

namespace quarnel::util {
class RecordDocument;
}

namespace quarnel::headless {

// The refusal of a call whose arguments give a member twice, naming the argument it is in, or
// nothing. The page never sends one; a hand-made request must not have one half of it ignored.
std::optional<std::string> repeated_member(const util::RecordDocument& arguments,
                                           std::string_view command);

}  // namespace quarnel::headless
