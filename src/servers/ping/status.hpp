#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

// The game's server-list ping on the wire: VarInt framing, the request we send and the status
// document a server answers with. Pure functions, so the fuzzer reaches all of them.
namespace quarnel::servers {

// Replies are read into memory whole, so each part has a ceiling.
inline constexpr std::uint32_t kMaxStatusFrame = 262'144;
inline constexpr std::size_t kMaxFaviconBytes = 65'536;
inline constexpr std::size_t kMaxMotdJsonBytes = 16'384;
inline constexpr std::size_t kMaxVersionChars = 64;
inline constexpr std::size_t kMaxMotdChars = 200;
// Deeper than any real description; the description is copied and written out recursively.
inline constexpr std::size_t kMaxStatusNesting = 64;
inline constexpr std::uint32_t kMaxPlayerCount = 1'000'000;
inline constexpr std::size_t kMaxVarIntBytes = 5;

// What a status document tells about a server; any JSON object is a status, even an empty one.
struct ServerStatus {
  std::optional<std::uint32_t> players_online;
  std::optional<std::uint32_t> players_max;
  std::optional<std::string> version_name;
  std::optional<std::string> motd;
  std::optional<std::string> motd_json;
  std::optional<std::string> favicon;
  bool operator==(const ServerStatus&) const = default;
};

void append_varint(std::string& out, std::int32_t value);

struct VarInt {
  std::uint32_t value = 0;  // the 32 bits as sent; -1 reads as 0xFFFFFFFF
  std::size_t length = 0;   // bytes it took
};

// The VarInt at the start of `bytes`; none when it has not ended within 5 bytes or the input.
std::optional<VarInt> read_varint(std::string_view bytes);

// Handshake for the status state (protocol -1, we claim no game version), then the status
// request, in one buffer to be written whole.
std::string status_request(std::string_view host, std::uint16_t port);

// Whether a reply's announced frame length is one we read.
bool frame_length_accepted(std::uint32_t length);

// The status text of one frame (the bytes after its length): packet id 0, then a String of
// valid UTF-8 that lies inside the frame. Bytes after the text are ignored.
std::optional<std::string_view> status_text_of_frame(std::string_view frame);

// A whole reply in memory (length, frame): the status text, by the rules the socket reader
// applies as the bytes arrive. Bytes after the frame are ignored.
std::optional<std::string_view> status_text_of_reply(std::string_view reply);

// The status document; none when the text is not a JSON object (or is nested too deep).
std::optional<ServerStatus> parse_status_json(std::string_view text);

// A text component flattened to its plain text, from `depth`.
std::string flatten_description(const util::Json& value, int depth);

// Text as it is shown: colour codes dropped, controls and blank runs as one space, no blanks at
// either end, at most `limit` characters.
std::string clean_status_text(std::string_view text, std::size_t limit);

}  // namespace quarnel::servers
