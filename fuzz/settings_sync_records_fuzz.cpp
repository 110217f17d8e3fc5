// The settings-sync records an instance keeps, as a crash, another program or damage may leave
// them: the first byte picks settings-sync.json, running.json or a sync record of one kind. What
// reads must write back to something that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings_sync/engine/payload.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/marker.hpp"
#include "settings_sync/sidecar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = quarnel::settings_sync;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (pick % 3) {
    case 0: {
      auto record = s::parse_sidecar(bytes);
      if (!record) return 0;
      auto again = s::parse_sidecar(s::render_sidecar(*record));
      if (!again || !(*again == *record)) __builtin_trap();
      return 0;
    }
    case 1: {
      auto marker = s::parse_marker(bytes);
      if (!marker) return 0;
      auto again = s::parse_marker(s::render_marker(*marker));
      if (!again || again->pid != marker->pid || again->session != marker->session) __builtin_trap();
      return 0;
    }
    default: {
      auto record = s::parse_sync_record(bytes);
      if (!record) return 0;
      const auto kind = s::kAllKinds[(pick / 3) % 4];
      auto payload = s::sync_section_from_nbt(kind, record->data, record->stamp);
      if (!payload) return 0;
      auto back = s::sync_section_from_nbt(kind, s::payload_to_record_data(*payload), s::payload_stamp(*payload));
      if (!back || !s::payloads_equal(*payload, *back)) __builtin_trap();
      (void)s::encode_for_shared(*payload);
      return 0;
    }
  }
}
