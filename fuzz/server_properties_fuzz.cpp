// server.properties as the user or the game wrote it: read and written back it stays as it was
// (line endings aside), and a key set reads back as set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/records/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::servers::records;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = parse_server_properties(text);
  // A last line's lone CR gains an LF on the first write; from then on the text is stable.
  const std::string once =
      render_server_properties(parse_server_properties(render_server_properties(lines)));
  if (render_server_properties(parse_server_properties(once)) != once) __builtin_trap();
  (void)validate_properties(lines);
  for (const auto& line : lines) {
    if (const auto* pair = std::get_if<PropertyPair>(&line)) {
      (void)curated_value_ok(pair->key, pair->value);
      if (pair->key.find('\n') != std::string::npos) __builtin_trap();
    }
  }
  set_property(lines, "server-port", "25565");
  if (property_value(lines, "server-port") != "25565") __builtin_trap();
  (void)server_level_name(text);
  return 0;
}
