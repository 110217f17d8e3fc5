// A pasted or handed-over import link, and the URL reader under it. A link that is read names
// references that pass their own check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mods/modpack/source/import_url.hpp"
#include "network/allowlist.hpp"
#include "network/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace quarnel;
  if (auto parsed = mods::modpack::parse_import_url(text)) {
    if (!mods::modpack::check_link_ref(parsed->project)) std::abort();
    if (parsed->version && !mods::modpack::check_link_ref(*parsed->version)) std::abort();
  }
  if (auto url = network::read_url(text); url && url->query) (void)network::form_decode(*url->query);
  (void)network::url_host(text);
  return 0;
}
