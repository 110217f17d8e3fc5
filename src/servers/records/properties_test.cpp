/*
 * Pins down how server.properties text is parsed, edited, checked and read from a folder. Most
 * cases feed literal text straight to the functions; the reader test writes files into a temporary
 * directory, replacing the same file for each case. Several expectations are exact strings, so a
 * change in how spaces or line endings are kept shows up here first.
 */
#include "servers/records/properties.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::servers::records {
namespace {

using testing::write_file;

// The text mixes CRLF and LF endings, a blank line, an indented comment containing '=', a line
// without '=' and a last line without an LF. Together they make eight lines.
TEST(ServerProperties, ReadAndWrittenBackKeepsEverythingButLineEndings) {
  const std::string text =
      "#Minecraft server properties\r\n\r\n  # indented = comment\nmotd=A=B \nno separator\n"
      " pvp=maybe\nserver-port=1\nlast\r";
  const PropertyLines lines = parse_server_properties(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(std::get<std::string>(lines[0]), "#Minecraft server properties");
  EXPECT_EQ(std::get<std::string>(lines[2]), "  # indented = comment");
  EXPECT_EQ(std::get<PropertyPair>(lines[3]), (PropertyPair{"motd", "A=B "}));
  EXPECT_EQ(std::get<PropertyPair>(lines[5]), (PropertyPair{" pvp", "maybe"}));
  EXPECT_EQ(std::get<std::string>(lines[7]), "last\r") << "a last line keeps its lone CR";
  EXPECT_EQ(render_server_properties(lines),
            "#Minecraft server properties\n\n  # indented = comment\nmotd=A=B \nno separator\n"
            " pvp=maybe\nserver-port=1\nlast\r\n");
  // A run of CRs before the LF is line ending, as the server reads it; a rewrite is then stable.
  const PropertyLines crs = parse_server_properties("server-port=2\r\r\r\r\nlast\r");
  EXPECT_EQ(property_value(crs, "server-port"), "2");
  const std::string once = render_server_properties(crs);
  // It takes two rewrites to settle. The first puts an LF after "last\r", which turns the lone CR
  // into part of a line ending, and the next parse strips it.
  EXPECT_EQ(render_server_properties(parse_server_properties(once)), "server-port=2\nlast\n");
  EXPECT_TRUE(parse_server_properties("").empty());
  EXPECT_EQ(render_server_properties({}), "");
  // The value "maybe" would be refused for pvp itself. It passes because keys are compared
  // untrimmed and " pvp" is not in the table.
  EXPECT_TRUE(validate_properties(lines)) << "a key with a leading space is not the checked pvp";
}

TEST(ServerProperties, SettingAKeyGivenTwiceChangesEveryLineSoTheReadBackMatches) {
  PropertyLines lines = parse_server_properties("server-port=1\nmotd=x\nserver-port=2\n");
  EXPECT_EQ(property_value(lines, "server-port"), "2") << "the last line counts";
  set_property(lines, "server-port", "25570");
  EXPECT_EQ(property_value(lines, "server-port"), "25570");
  EXPECT_EQ(render_server_properties(lines), "server-port=25570\nmotd=x\nserver-port=25570\n");
  // This key has no line yet, so it must appear at the end.
  set_property(lines, "level-name", "w");
  EXPECT_EQ(std::get<PropertyPair>(lines.back()).key, "level-name");
  // Zero is below the range for a checked port, and the earlier 25570 has to survive the refusal.
  auto refused = set_property_checked(lines, "server-port", "0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(property_value(lines, "server-port"), "25570") << "a refused value changes nothing";
}

TEST(ServerProperties, CheckedValues) {
  // The numeric rows sit on both sides of a bound: 65536 is one too many for a port, and
  // 4294967295 is the highest 32-bit value. A lone "+" or "-" has no digits and fails. The last
  // two keys are outside the table, so even an empty value passes.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"pvp", "true", true},
      {"pvp", "True", false},
      {"pvp", "true ", false},
      {"view-distance", "", false},
      {"server-port", "0", false},
      {"server-port", "65536", false},
      {"server-port", "+25565", true},
      {"server-port", "0025565", true},
      {"max-players", "-1", false},
      {"max-players", "4294967295", true},
      {"max-players", "4294967296", false},
      {"max-players", "+", false},
      {"max-tick-time", "-1", true},
      {"max-tick-time", "-9223372036854775808", true},
      {"max-tick-time", "9223372036854775808", false},
      {"network-compression-threshold", "-", false},
      {"spawn-protection", "0", true},
      {"difficulty", "Hard", false},
      {"difficulty", "hard", true},
      {"gamemode", "spectator", true},
      {"motd", "", true},
      {"some-future-key", "anything", true},
  };
  for (const auto& [key, value, ok] : cases) {
    EXPECT_EQ(curated_value_ok(key, value), ok) << key << "=" << value;
  }
  // The first line is a comment and the second an unchecked key, so the error has to come from the
  // third.
  auto bad = validate_properties(parse_server_properties("# pvp=nope\nmotd=ok\npvp=nope\n"));
  ASSERT_FALSE(bad);
  const auto* v = bad.error().get<error::variants::ServerInvalidProperty>();
  EXPECT_EQ(v->key, "pvp");
  EXPECT_EQ(v->value, "nope");
}

TEST(ServerProperties, Readers) {
  testing::TempDir dir;
  const auto runtime = dir.path();
  // The directory is still empty here, so these lines fix the answers for a missing file: no port,
  // online, and empty text instead of an error.
  EXPECT_FALSE(read_server_port(runtime));
  EXPECT_TRUE(read_online_mode(runtime));
  EXPECT_EQ(read_text_if_exists(runtime / "server.properties", kServerTextCap).value(), "");

  // The first row shows the last duplicate winning and an absent online-mode counting as true. In
  // the last row one space spoils both values: the port is not a number and "false " is not
  // exactly "false".
  const std::tuple<std::string_view, std::optional<std::uint16_t>, bool> cases[] = {
      {"server-port=1\nserver-port=2\n", 2, true},
      {"server-port=+0\nonline-mode=false\n", 0, false},
      {"server-port=65536\nonline-mode=FALSE\n", std::nullopt, true},
      {"server-port= 25565\nonline-mode=false \n", std::nullopt, true},
  };
  for (const auto& [text, port, online] : cases) {
    write_file(runtime / "server.properties", text);
    EXPECT_EQ(read_server_port(runtime), port) << text;
    EXPECT_EQ(read_online_mode(runtime), online) << text;
  }
  // The byte 0xff never occurs in valid UTF-8, so the file exists and can be read but must still
  // be refused, with its path in the error.
  write_file(runtime / "server.properties", "motd=\xff\n");
  auto unreadable = read_text_if_exists(runtime / "server.properties", kServerTextCap);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().get<error::variants::Io>()->path,
            (runtime / "server.properties").string());

  // These rows need no file: the text is passed in and runtime only serves as the parent path.
  // Inner spaces in a name survive the trimming, while names containing a separator fall back to
  // "world".
  const std::pair<std::string_view, std::string_view> worlds[] = {
      {"level-name=  my world \n", "my world"}, {"", "world"},
      {"level-name=\n", "world"},               {"level-name=../saves\n", "world"},
      {"level-name=a/b\n", "world"},
  };
  for (const auto& [text, folder] : worlds) {
    EXPECT_EQ(server_world_dir(runtime, text), runtime / folder) << text;
  }
}

}  // namespace
}  // namespace quarnel::servers::records
