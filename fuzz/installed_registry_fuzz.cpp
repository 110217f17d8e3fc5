// installed-mods.json and jar-hashes.json as another version, a crash or a hand edit left them.
// A registry that reads must write back to text that reads as the same registry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/record.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mods::parse_hash_memo(text);
  auto record = ipc::read_record<mods::InstalledRegistry>(text, "fuzz");
  if (!record) return 0;
  (void)mods::upgrade_installed_registry(*record);
  auto written = ipc::record_file_text(*record, "fuzz");
  if (!written) return 0;
  auto again = ipc::read_record<mods::InstalledRegistry>(*written, "fuzz");
  if (!again || !(again->mods == record->mods) || !(again->pack_origin == record->pack_origin))
    __builtin_trap();
  return 0;
}
