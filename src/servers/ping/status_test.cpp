/*
 * Checks the wire format and the status document without a socket, mostly through tables whose
 * rows pair an input with the exact result or with none. The wire tests cover the request bytes,
 * VarInts and frames; the document tests cover parsing, flattening and text cleaning. Many rows
 * come in pairs, one on a limit and one just past it, so a changed constant or comparison shows up
 * here. Each loop traces its row, so a failure tells which input caused it.
 */
#include "servers/ping/status.hpp"

#include <gtest/gtest.h>

namespace quarnel::servers {
namespace {

// Wraps a text as a server would: for "{}" the body is 00 02 and the braces, and the frame puts 04
// before it.
std::string frame_of(std::string_view json) {
  std::string body;
  append_varint(body, 0);
  append_varint(body, static_cast<std::int32_t>(json.size()));
  body += json;
  std::string out;
  append_varint(out, static_cast<std::int32_t>(body.size()));
  return out + body;
}

TEST(StatusWire, RequestIsTheHandshakeThenTheStatusRequest) {
  // 0x11 announces 17 bytes: packet id 1, protocol version 5, host length 1, host 7, port 2 and
  // next state 1. With the length byte itself that makes the 18 given as the size, which is needed
  // because the literal holds a zero byte.
  const std::string want = std::string("\x11\x00\xFF\xFF\xFF\xFF\x0F\x07mc.test\x63\xDD\x01", 18) +
                           std::string("\x01\x00", 2);
  EXPECT_EQ(status_request("mc.test", 25565), want);

  struct Row {
    std::string bytes;
    std::optional<std::uint32_t> value;
    std::size_t length = 0;
  };
  const Row rows[] = {
      {std::string("\x00", 1), 0, 1},
      {"\x7F", 127, 1},
      {"\x80\x01", 128, 2},
      {"\xFF\xFF\xFF\xFF\x0F", 0xFFFFFFFF, 5},
      {"\xFF\xFF\xFF\xFF\x8F\x01", std::nullopt},  // not ended after 5 bytes
      {"\x80\x80", std::nullopt},                  // input ends inside it
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes.size());
    const auto read = read_varint(row.bytes);
    // An assertion, so a mismatch stops before either optional is read.
    ASSERT_EQ(read.has_value(), row.value.has_value());
    if (read) {
      EXPECT_EQ(read->value, *row.value);
      EXPECT_EQ(read->length, row.length);
    }
  }
  // Round trips from one byte to five: 262144 takes three, 80 80 10, and both negative values take
  // the full five.
  for (std::int32_t v : {0, 1, 300, 262144, -1, INT32_MIN}) {
    std::string out;
    append_varint(out, v);
    EXPECT_EQ(read_varint(out)->value, static_cast<std::uint32_t>(v));
  }
}

TEST(StatusWire, RepliesAreReadWithinTheirFrameOrNotAtAll) {
  const std::string big(262'144 - 4, 'x');  // id 1 byte + length 3 bytes + text = the limit
  struct Row {
    const char* what;
    std::string reply;
    std::optional<std::string> text;
  };
  // The literals are worked by hand. In "trailing bytes in the frame", the frame is 00 01 { x and
  // the z lies after it, yet the text is just the brace. In "text past the frame", the frame of 3
  // bytes has one left for a text of 5; the last brace is outside and must not be counted. 81 80
  // 10 stands for 262,145, one over the limit, both as a frame length and as a text length.
  const Row rows[] = {
      {"status", frame_of("{}"), "{}"},
      {"trailing bytes in the frame", std::string("\x04\x00\x01{xz", 6), "{"},
      {"bytes after the frame", frame_of("{}") + "junk", "{}"},
      {"largest frame", frame_of(big), big},
      {"empty frame", std::string("\x00", 1), std::nullopt},
      {"frame of 262,145 bytes", "\x81\x80\x10" + std::string(262'145, '\0'), std::nullopt},
      {"frame length -1", "\xFF\xFF\xFF\xFF\x0F", std::nullopt},
      {"packet id 1", "\x04\x01\x02{}", std::nullopt},
      {"packet id past the frame", "\x01\x80", std::nullopt},
      {"text past the frame", std::string("\x03\x00\x05{}", 5), std::nullopt},
      {"text length over the limit", std::string("\x05\x00\x81\x80\x10{", 6), std::nullopt},
      {"text not UTF-8", std::string("\x04\x00\x02\xC3\x28", 5), std::nullopt},
      {"stream ends inside the frame", std::string("\x09\x00\x07{}", 5), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The text is a view into row.reply, which lives as long as the loop.
    const auto text = status_text_of_reply(row.reply);
    ASSERT_EQ(text.has_value(), row.text.has_value());
    if (text) EXPECT_EQ(*text, *row.text);
  }
}

TEST(StatusDocument, ReadingRules) {
  const std::string png = "data:image/png;base64,";
  // Exactly 65,536 bytes with the prefix; the row that adds one more A is the first size refused.
  const std::string long_favicon = png + std::string(65'536 - png.size(), 'A');
  // With the object around it: 64 levels are read, 65 are not.
  const std::string nested_ok = std::string(63, '[') + std::string(63, ']');
  // 64 arrays, and the object around them makes 65 levels.
  const std::string deep = "[" + nested_ok + "]";
  struct Row {
    const char* what;
    std::string json;
    std::optional<ServerStatus> want;
  };
  // The whole status is compared, so a field not named in a row must stay unset. The numeral of 23
  // nines does not fit 64 bits and is read as a floating-point number, then clamped. The two
  // quotes count towards the description's JSON: 16,382 letters make 16,384 bytes and are kept,
  // 16,383 make 16,385 and lose motd_json while motd still gets its 200 characters. The nested
  // arrays hold no text, so they yield JSON but no motd.
  const Row rows[] = {
      {"empty object", "{}", ServerStatus{}},
      {"not JSON", "{", std::nullopt},
      {"not an object", "[1]", std::nullopt},
      {"a string", "\"hi\"", std::nullopt},
      {"nested too deep", R"({"description":)" + deep + "}", std::nullopt},
      {"nested as deep as allowed", R"({"description":)" + nested_ok + "}",
       ServerStatus{.motd_json = nested_ok}},
      {"counts", R"({"players": {"online": 3.9, "max": 2500000}})",
       ServerStatus{.players_online = 3, .players_max = 1'000'000}},
      {"negative and huge counts", R"({"players": {"online": -5, "max": 1e300}})",
       ServerStatus{.players_online = 0, .players_max = 1'000'000}},
      {"beyond 64 bits", R"({"players": {"online": 99999999999999999999999, "max": -1e30}})",
       ServerStatus{.players_online = 1'000'000, .players_max = 0}},
      {"counts of other types", R"({"players": {"online": "7", "max": true}})", ServerStatus{}},
      {"players not an object", R"({"players": 5})", ServerStatus{}},
      {"version name cut to 64", R"({"version": {"name": ")" + std::string(100, 'v') + "\"}}",
       ServerStatus{.version_name = std::string(64, 'v')}},
      {"version name of blanks", R"({"version": {"name": " \t "}})", ServerStatus{}},
      {"version name not a string", R"({"version": {"name": 1}})", ServerStatus{}},
      {"colour codes and blanks", R"({"description": "\u00a7aHello  \u00a7lWorld "})",
       ServerStatus{.motd = "Hello World", .motd_json = "\"\u00a7aHello  \u00a7lWorld \""}},
      {"text components",
       R"({"description": {"text": "A", "extra": [{"text": "B"}, "C"], "bold": true}})",
       ServerStatus{.motd = "ABC",
                    .motd_json = R"({"bold":true,"extra":[{"text":"B"},"C"],"text":"A"})"}},
      {"description of no text", R"({"description": 42})", ServerStatus{.motd_json = "42"}},
      {"description JSON over 16,384 bytes",
       R"({"description": ")" + std::string(16'383, 'm') + "\"}",
       ServerStatus{.motd = std::string(200, 'm')}},
      {"description JSON of 16,384 bytes",
       R"({"description": ")" + std::string(16'382, 'm') + "\"}",
       ServerStatus{.motd = std::string(200, 'm'),
                    .motd_json = "\"" + std::string(16'382, 'm') + "\""}},
      {"favicon", R"({"favicon": ")" + png + "iVBO+/=\"}",
       ServerStatus{.favicon = png + "iVBO+/="}},
      {"favicon of 65,536 bytes", R"({"favicon": ")" + long_favicon + "\"}",
       ServerStatus{.favicon = long_favicon}},
      {"favicon over 65,536 bytes", R"({"favicon": ")" + long_favicon + "A\"}", ServerStatus{}},
      {"favicon prefix alone", R"({"favicon": ")" + png + "\"}", ServerStatus{}},
      {"favicon with a line break", R"({"favicon": ")" + png + "iVBO\\nRw\"}", ServerStatus{}},
      {"JPEG favicon", R"({"favicon": "data:image/jpeg;base64,AAAA"})", ServerStatus{}},
      {"favicon not a string", R"({"favicon": ["data:image/png;base64,AAAA"]})", ServerStatus{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto status = parse_status_json(row.json);
    ASSERT_EQ(status.has_value(), row.want.has_value());
    if (status) EXPECT_EQ(*status, *row.want);
  }
}

TEST(StatusDocument, DescriptionsFlattenToEightLevels) {
  // Each level wraps the one below in an array; depth 8 is no longer read.
  util::Json value = "x";
  // Eight arrays take depths 0 to 7, which puts the string at depth 8, where it is still read. One
  // more wrapper puts an array at depth 8, and that gives nothing.
  for (int i = 0; i < 8; ++i) value = util::Json::array({value});
  EXPECT_EQ(flatten_description(value, 0), "x");
  EXPECT_EQ(flatten_description(util::Json::array({value}), 0), "");

  util::Json object = {{"text", "a"}};
  // Nine objects in all, at depths 0 to 8. The innermost still adds its own text, hence nine
  // letters.
  for (int i = 0; i < 8; ++i) object = {{"text", "a"}, {"extra", {object}}};
  EXPECT_EQ(flatten_description(object, 0), std::string(9, 'a'));
  object = {{"text", "a"}, {"extra", {object}}};
  EXPECT_EQ(flatten_description(object, 0), std::string(9, 'a'));  // the tenth is past depth 8
  // A `text` that is not a string is skipped without giving up on `extra`, where null and true add
  // nothing.
  EXPECT_EQ(flatten_description(util::Json{{"text", 5}, {"extra", {"b", nullptr, true}}}, 0), "b");
}

TEST(StatusDocument, ShownTextRules) {
  struct Row {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  // In the second row the carriage return, line feed and U+0085 fall together into one space. In
  // the colour-code row the first sign takes the c with it and the last has nothing after it to
  // take. The Cyrillic row keeps two characters, which are four bytes.
  const Row rows[] = {
      {"  lead and trail  ", 200, "lead and trail"},
      {"a\tb\r\n\u0085c", 200, "a b c"},
      {"a\uFEFF\u009Fb", 200, "a b"},             // U+FEFF and a C1 control are blanks
      {"\u00A7cred\u00A7", 200, "red"},           // a trailing section sign alone
      {"\u00A7\u0416x", 200, "x"},                // the code after the sign may be any character
      {"\u043C\u0438\u0440", 2, "\u043C\u0438"},  // characters, not bytes
      {"ab cd", 3, "ab"},                         // the limit falls on the blank
      {"ab\u3000\u3000cd", 200, "ab cd"},
      {"", 200, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(clean_status_text(row.text, row.limit), row.want);
  }
}

}  // namespace
}  // namespace quarnel::servers
