// The CurseForge modpack catalogue's answers and a pack's manifest.json; the first byte picks the
// reader, and what reads is carried on as the modpack code does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "read_answer.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "mods/modpack/cf_api/manifest_records.hpp"
#include "mods/modpack/cf_api/pack_requests.hpp"

namespace {

using namespace quarnel::mods;
using namespace quarnel::mods::modpack::cf_api;

using quarnel::fuzz::read;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Guards both the read of data[0] and the subtraction in size - 1.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Seven readers share the byte, so '1' (49) gives 0 and '6' (54) gives 5, while '0' (48) and '7'
  // (55) both give 6 and reach the default.
  switch (data[0] % 7) {
    case 0:
      read<quarnel::mods::modpack::cf_manifest::CfManifest>(text, [](const auto&) {});
      break;
    case 1:
      read<quarnel::mods::modpack::cf_manifest::CfBulkResp>(text, [](const auto&) {});
      break;
    case 2:
      // The page is taken by non-const reference because its entries are moved into the
      // conversion; through a const page std::move could not give up their contents. Each entry is
      // visited once and not looked at afterwards.
      read<ListEnv<CfMod>>(text, [](auto& page) {
        for (auto& mod : page.data) (void)hit_from_cf_mod(std::move(mod));
      });
      break;
    case 3:
      read<ListEnv<CfFile>>(text, [](auto& page) {
        for (auto& file : page.data) (void)version_entry_from_cf_file(std::move(file));
      });
      break;
    case 4:
      // Runs the same conversion as case 2, but on an envelope whose data is a single mod, not a
      // list.
      read<Env<CfMod>>(text, [](auto& one) { (void)hit_from_cf_mod(std::move(one.data)); });
      break;
    case 5:
      read<BulkResp>(text, [](const auto&) {});
      break;
    default:
      read<ModsResp>(text, [](const auto&) {});
      break;
  }
  return 0;
}
