// Authors' descriptions and changelogs: HTML through the sanitiser, Markdown through the renderer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mods/catalogues/html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    (void)quarnel::mods::render_markdown_html(text);
  } else {
    // Cleaned HTML is a fixed point: a second pass changes nothing.
    const std::string once = quarnel::mods::sanitize_description_html(text);
    if (quarnel::mods::sanitize_description_html(once) != once) std::abort();
    // Where the one-scan road takes a text, it answers as the parser's road does.
    namespace detail = quarnel::mods::html_detail;
    if (const auto plain = detail::sanitize_plain_markup(text); plain && *plain != detail::sanitize_parsed(text))
      std::abort();
  }
  return 0;
}
