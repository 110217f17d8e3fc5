// The paste service's JSON answer to an upload.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/record.hpp"
#include "logs/share.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quarnel::ipc::read_record<quarnel::logs::McLogsResponse>(text, "mclo.gs answer");
  return 0;
}
