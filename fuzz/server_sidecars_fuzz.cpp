// A content folder's .quarnel-installed.json: what reads, written back, reads as the same rows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/record.hpp"
#include "servers/content/content_sidecar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarnel::servers::sidecar::Sidecar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = quarnel::ipc::read_record<Sidecar>(text, "fuzz");
  if (!value) return 0;
  value->version = 1;  // the version read is not kept: saving always writes 1
  auto written = quarnel::ipc::record_file_text(*value, "fuzz");
  if (!written) return 0;
  auto again = quarnel::ipc::read_record<Sidecar>(*written, "fuzz");
  if (!again || again->records != value->records || again->version != 1) __builtin_trap();
  return 0;
}
