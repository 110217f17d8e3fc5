// An options.txt as any game version, a mod or damage left it, read for a DataVersion the first
// two bytes pick, and the shared options.json. Written-back values must read again as they were
// written, and a document must keep every line it does not change.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings_sync/engine/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = quarnel::settings_sync;
  if (size < 2) return 0;
  const std::int32_t d = 1500 + ((data[0] << 8 | data[1]) % 3600);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const auto lines = quarnel::instances::OptionsLines::parse(text);
  if (quarnel::instances::OptionsLines::parse(lines.render()).render() != lines.render()) __builtin_trap();
  auto read = s::options_document_of(text, d);
  if (const auto* doc = std::get_if<s::OptionsDocument>(&read)) {
    // Writing its own values back changes nothing.
    const auto same = s::update_document_values(*doc, doc->values, true);
    if (same.lines.render() != doc->lines.render()) __builtin_trap();
    const auto json = s::write_shared_options(doc->values);
    auto shared = s::read_shared_options(json);
    if (!shared || *shared != doc->values) __builtin_trap();
    auto nbt = s::values_from_nbt(s::values_to_nbt(doc->values));
    if (!nbt || *nbt != doc->values) __builtin_trap();
  }
  if (auto shared = s::read_shared_options(text)) {
    auto again = s::read_shared_options(s::write_shared_options(*shared));
    if (!again || *again != *shared) __builtin_trap();
  }
  return 0;
}
