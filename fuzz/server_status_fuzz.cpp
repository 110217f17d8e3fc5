// A server's answer to the status request, as any host could send it: read as a whole reply
// (length, frame, String) and, apart from that, as the status document itself. Whatever reads
// keeps within the limits the front end relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/ping/status.hpp"
#include "util/utf8.hpp"

namespace {

namespace s = quarnel::servers;

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    const std::size_t len = quarnel::util::utf8_sequence_length(text, i);
    if (len == 0) __builtin_trap();  // everything we show is well-formed
    i += len;
  }
  return n;
}

void check(const std::optional<s::ServerStatus>& status) {
  if (!status) return;
  if (status->players_online > s::kMaxPlayerCount || status->players_max > s::kMaxPlayerCount)
    __builtin_trap();
  if (status->version_name && characters(*status->version_name) > s::kMaxVersionChars)
    __builtin_trap();
  if (status->motd && characters(*status->motd) > s::kMaxMotdChars) __builtin_trap();
  if (status->motd_json && status->motd_json->size() > s::kMaxMotdJsonBytes) __builtin_trap();
  if (status->favicon && status->favicon->size() > s::kMaxFaviconBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto text = s::status_text_of_reply(bytes)) {
    if (!quarnel::util::valid_utf8(*text)) __builtin_trap();
    check(s::parse_status_json(*text));
  }
  check(s::parse_status_json(bytes));
  const std::string shown = s::clean_status_text(bytes, 16);
  if (characters(shown) > 16 || (!shown.empty() && (shown.front() == ' ' || shown.back() == ' ')))
    __builtin_trap();
  return 0;
}
