// A mod's language file as its jar carries it, in both forms, and the entry name it sits under.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "l10n/lang_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace l = quarnel::l10n;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)l::parse_json_lang(text);
  (void)l::parse_legacy_lang(text);
  if (auto entry = l::parse_lang_entry_name(text))
    if (entry->namespace_.empty() || entry->code.empty()) __builtin_trap();
  return 0;
}
