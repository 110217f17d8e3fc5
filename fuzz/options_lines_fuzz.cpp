// The game's options.txt as a line document: what it renders reads back the same, a file without
// carriage returns renders byte for byte, and the translation pack's edits keep both true.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "instances/options_lines.hpp"
#include "l10n/options_txt.hpp"

namespace {

// A line that still ends in a carriage return after the one it lost (the last line of a file
// without a final line feed) loses that one at the next read too, which is the line-ending rule.
void stable(const quarnel::instances::OptionsLines& doc) {
  using quarnel::instances::OptionsLines;
  for (const auto& line : doc.lines)
    if (line.value.ends_with('\r')) return;
  const std::string once = doc.render();
  if (OptionsLines::parse(once).render() != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarnel::instances::OptionsLines;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = OptionsLines::parse(text);
  if (text.find('\r') == std::string_view::npos && doc.render() != text) __builtin_trap();
  stable(doc);
  (void)quarnel::l10n::resource_pack_list(doc);
  auto enabled = doc;
  quarnel::l10n::enable_pack_edit(enabled, "quarnel-translation-ru_ru.zip");
  stable(enabled);
  if (!quarnel::l10n::lists_generated_pack(enabled.render())) __builtin_trap();
  quarnel::l10n::disable_packs_edit(enabled);
  stable(enabled);
  if (quarnel::l10n::lists_generated_pack(enabled.render())) __builtin_trap();
  // A name and value from the input that cannot end or split a line.
  const std::string_view name = text.substr(0, std::min<std::size_t>(text.find_first_of(":\r\n"), text.size()));
  if (!name.empty()) {
    doc.set_value(name, "fuzz");
    stable(doc);
  }
  return 0;
}
