#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"

// The game server's server.properties, read and written line by line so that an edit never
// reorders, reformats or drops what the user or the game wrote. Not a Java properties file: no
// escapes, no continuation lines, ':' is no separator.
namespace quarnel::servers::records {

struct PropertyPair {
  std::string key;    // everything before the first '=', untrimmed
  std::string value;  // everything after it
  friend bool operator==(const PropertyPair&, const PropertyPair&) = default;
};
// A blank, comment or '='-less line is kept as it was read (without its line ending).
using PropertyLine = std::variant<std::string, PropertyPair>;
using PropertyLines = std::vector<PropertyLine>;

PropertyLines parse_server_properties(std::string_view text);
// Every line followed by one LF.
std::string render_server_properties(const PropertyLines& lines);

// The value of the last line whose key is exactly `name`.
std::optional<std::string> property_value(const PropertyLines& lines, std::string_view name);
// Every line of the key gets the value, so what is read back is what was set; appended when the
// key has no line.
void set_property(PropertyLines& lines, std::string_view key, std::string_view value);

// True for a key outside the checked set, else whether the value satisfies the key's rule.
bool curated_value_ok(std::string_view key, std::string_view value);
// The first refused checked value: ServerInvalidProperty {key, value, "value out of range or not
// allowed"}.
Result<void> validate_properties(const PropertyLines& lines);
Result<void> set_property_checked(PropertyLines& lines, std::string_view key,
                                  std::string_view value);

// Texts read from a server folder are at most 1 MiB.
inline constexpr std::size_t kServerTextCap = 1048576;

// The file's whole UTF-8 text; "" when it does not exist; Io for any other failure, for anything
// but a regular file and for a file over `cap` bytes ("larger than 1 MiB").
Result<std::string> read_text_if_exists(const std::filesystem::path& file, std::uint64_t cap);

// server-port of runtime/server.properties (0 to 65535, one leading '+'); none when unreadable,
// absent or not such a number.
std::optional<std::uint16_t> read_server_port(const std::filesystem::path& runtime);
// False only for the exact value "false".
bool read_online_mode(const std::filesystem::path& runtime);
// level-name trimmed, "world" when absent or empty.
std::string server_level_name(std::string_view properties_text);
// runtime/<level-name>, or runtime/world when the name is not a plain file name.
std::filesystem::path server_world_dir(const std::filesystem::path& runtime,
                                       std::string_view properties_text);

}  // namespace quarnel::servers::records
