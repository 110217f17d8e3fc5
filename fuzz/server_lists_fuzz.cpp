// A server's whitelist.json, ops.json and backup-policy.json, and the profile service's answer:
// what reads, written back, reads as the same value, and every answer either reads or fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/record.hpp"
#include "servers/backups/backup.hpp"
#include "servers/admin/whitelist.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto value = quarnel::ipc::read_record<T>(text, "fuzz");
  if (!value) return;
  auto written = quarnel::ipc::record_file_text(*value, "fuzz");
  if (!written) return;  // text that is not UTF-8 cannot be written back
  auto again = quarnel::ipc::read_record<T>(*written, "fuzz");
  if (!again || !(*again == *value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::servers;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: round_trip<std::vector<WhitelistEntry>>(text); break;
    case 1: round_trip<std::vector<OpEntry>>(text); break;
    case 2: round_trip<BackupPolicy>(text); break;
    default:
      if (auto entry = read_profile_answer(text, "fuzz")) {
        if (entry->uuid.size() != 36) __builtin_trap();
      }
  }
  return 0;
}
