/*
 * Encodes the status request and decodes the reply, first from bytes to text and then from text to
 * a ServerStatus. Both the socket reader and status_text_of_reply check the frame length with
 * frame_length_accepted and pass the frame to status_text_of_frame; parse_status_json takes the
 * text from there. The text functions return views into the caller's buffer, which must outlive
 * them. Nothing is shared between calls.
 */
#include "servers/ping/status.hpp"

#include <algorithm>
#include <cmath>

#include "util/utf8.hpp"

namespace quarnel::servers {
namespace {

constexpr std::string_view kFaviconPrefix = "data:image/png;base64,";

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The prefix is 22 characters and must be followed by at least one more, so sizes from 23 to
// 65,536 can pass. One character outside the base64 alphabet, such as a line break, rejects the
// icon.
bool favicon_accepted(std::string_view s) {
  if (s.size() <= kFaviconPrefix.size() || s.size() > kMaxFaviconBytes) return false;
  if (!s.starts_with(kFaviconPrefix)) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(kFaviconPrefix.size()), s.end(),
                     base64_char);
}

// A player count: integers, or finite numbers cut toward zero, held to 0..1,000,000.
std::optional<std::uint32_t> count_of(const util::Json& v) {
  // Tested first because is_number_integer is true for unsigned values too, and one above the
  // signed 64-bit range would turn negative there and be clamped to 0.
  if (v.is_number_unsigned()) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(v.get<std::uint64_t>(), kMaxPlayerCount));
  }
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, kMaxPlayerCount));
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A NaN would come through clamp unchanged, and converting it to an integer is undefined.
    // Clamping before the cast matters for the same reason: 1e300 becomes 1,000,000 first.
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp(std::trunc(d), 0.0, double{kMaxPlayerCount}));
  }
  return std::nullopt;
}

// Text with nothing left after cleaning counts as absent, so a name of blanks is unset and not an
// empty string.
std::optional<std::string> shown(std::string_view text, std::size_t limit) {
  std::string out = clean_status_text(text, limit);
  if (out.empty()) return std::nullopt;
  return out;
}

// U+FEFF is listed by itself because Unicode does not class it as white space.
bool shown_as_space(std::uint32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFEFF || util::is_white_space(cp);
}

}  // namespace

void append_varint(std::string& out, std::int32_t value) {
  // Unsigned, so the shift brings in zeros; a negative signed value would never reach 0 and the
  // loop would not end. 300 is written as AC 02 and -1 as FF FF FF FF 0F. The do-while makes 0
  // still write one byte.
  auto bits = static_cast<std::uint32_t>(value);
  do {
    std::uint8_t byte = bits & 0x7F;
    bits >>= 7;
    if (bits != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (bits != 0);
}

std::optional<VarInt> read_varint(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < kMaxVarIntBytes && i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    // Seven bits from each byte, lowest group first: 80 01 gives 0 + (1 << 7) = 128 with length 2.
    // Of a fifth byte only the low four bits fit; the others are shifted out.
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return VarInt{value, i + 1};
  }
  return std::nullopt;
}

std::string status_request(std::string_view host, std::uint16_t port) {
  std::string body;
  append_varint(body, 0x00);  // handshake
  append_varint(body, -1);    // protocol version
  append_varint(body, static_cast<std::int32_t>(host.size()));
  body.append(host);
  // The port goes high byte first: 25565 is 0x63DD and is sent as 63 DD.
  body.push_back(static_cast<char>(port >> 8));
  body.push_back(static_cast<char>(port & 0xFF));
  append_varint(body, 1);  // next state: status
  std::string out;
  // The body is built apart because its length has to come before it.
  append_varint(out, static_cast<std::int32_t>(body.size()));
  out += body;
  // The size is given because the second byte is zero, where a plain literal would end.
  out += std::string_view("\x01\x00", 2);  // status request: length 1, packet id 0
  return out;
}

// At least 1, as a frame needs room for its packet id. The length is unsigned, so a sent -1 reads
// as 4,294,967,295 and is refused.
bool frame_length_accepted(std::uint32_t length) {
  return length >= 1 && length <= kMaxStatusFrame;
}

std::optional<std::string_view> status_text_of_frame(std::string_view frame) {
  const auto id = read_varint(frame);
  if (!id || id->value != 0) return std::nullopt;
  frame.remove_prefix(id->length);
  const auto length = read_varint(frame);
  if (!length || length->value > kMaxStatusFrame) return std::nullopt;
  frame.remove_prefix(length->length);
  // Compared with what remains after both prefixes. Without this, substr would quietly return a
  // shorter text.
  if (length->value > frame.size()) return std::nullopt;
  const std::string_view text = frame.substr(0, length->value);
  if (!util::valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string_view> status_text_of_reply(std::string_view reply) {
  const auto length = read_varint(reply);
  if (!length || !frame_length_accepted(length->value)) return std::nullopt;
  reply.remove_prefix(length->length);
  if (reply.size() < length->value) return std::nullopt;
  // Cut to the announced length, so a text length cannot reach into bytes after the frame.
  return status_text_of_frame(reply.substr(0, length->value));
}

std::optional<ServerStatus> parse_status_json(std::string_view text) {
  // Done on the raw text before parsing, so a document that is too deep is never built.
  if (!util::nesting_within(text, kMaxStatusNesting)) return std::nullopt;
  const util::Json doc = util::Json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;  // a parse failure is `discarded`, not an object
  // From here on a missing or wrongly typed part leaves its own field unset and does not reject
  // the document.
  ServerStatus status;
  if (auto players = doc.find("players"); players != doc.end() && players->is_object()) {
    if (auto n = players->find("online"); n != players->end()) status.players_online = count_of(*n);
    if (auto n = players->find("max"); n != players->end()) status.players_max = count_of(*n);
  }
  if (auto version = doc.find("version"); version != doc.end() && version->is_object()) {
    if (auto name = version->find("name"); name != version->end() && name->is_string()) {
      status.version_name = shown(name->get_ref<const std::string&>(), kMaxVersionChars);
    }
  }
  if (auto description = doc.find("description"); description != doc.end()) {
    status.motd = shown(flatten_description(*description, 0), kMaxMotdChars);
    std::string json = util::dump_compact(*description);
    // Dropped whole when too long, since JSON cut short would no longer parse. The plain text
    // above is kept either way.
    if (json.size() <= kMaxMotdJsonBytes) status.motd_json = std::move(json);
  }
  if (auto favicon = doc.find("favicon"); favicon != doc.end() && favicon->is_string()) {
    const auto& icon = favicon->get_ref<const std::string&>();
    if (favicon_accepted(icon)) status.favicon = icon;
  }
  return status;
}

std::string flatten_description(const util::Json& value, int depth) {
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  if (value.is_array()) {
    // Arrays at depth 8 are not opened, and an object there gives its own text but not its
    // `extra`. Strings are returned at whatever depth they are met.
    if (depth >= 8) return out;
    for (const auto& item : value) out += flatten_description(item, depth + 1);
  } else if (value.is_object()) {
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      out += text->get_ref<const std::string&>();
    }
    if (depth <= 7) {
      if (auto extra = value.find("extra"); extra != value.end() && extra->is_array()) {
        for (const auto& item : *extra) out += flatten_description(item, depth + 1);
      }
    }
  }
  return out;
}

// The limit counts code points, not bytes. A blank is held back until a shown character follows
// it, which joins runs into one space and drops trailing blanks.
std::string clean_status_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t produced = 0;
  bool blank_pending = false;
  for (std::size_t i = 0; i < text.size() && produced < limit;) {
    std::size_t n = util::utf8_sequence_length(text, i);
    const bool well_formed = n != 0;
    if (!well_formed) n = 1;  // a stray byte is shown as U+FFFD
    const std::uint32_t cp = well_formed ? util::utf8_code_point(text, i, n) : 0xFFFD;
    i += n;
    if (cp == 0xA7) {  // a section sign and the code after it
      if (i < text.size()) {
        const std::size_t next = util::utf8_sequence_length(text, i);
        i += next == 0 ? 1 : next;
      }
      continue;
    }
    if (shown_as_space(cp)) {
      // Blanks before the first shown character are forgotten, so the result cannot start with a
      // space.
      blank_pending = produced > 0;
      continue;
    }
    if (blank_pending) {
      out.push_back(' ');
      blank_pending = false;
      // The space uses up a place too. With "ab cd" and a limit of 3 it is the third character,
      // the loop stops, and the space is trimmed below, leaving "ab".
      if (++produced == limit) break;
    }
    util::append_utf8(out, cp);
    ++produced;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace quarnel::servers
