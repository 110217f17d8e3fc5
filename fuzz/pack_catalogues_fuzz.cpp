// FTB and ATLauncher answers: the first byte picks the reader, and what reads is carried into
// hits, versions, details and pack summaries as the sources do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "read_answer.hpp"
#include "mods/modpack/source/atlauncher.hpp"
#include "mods/modpack/source/ftb.hpp"

namespace {

using namespace quarnel::mods;
using namespace quarnel::mods::modpack;

using quarnel::fuzz::read;

}  // namespace

// The first byte modulo 5 selects an answer type, and the remaining bytes are its text. Each case
// hands read a callback that runs the source's conversions on the parsed value; their results are
// discarded, so nothing is compared here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      // The empty callback leaves reading as the whole exercise for this answer.
      read<FtbSearchResp>(text, [](const auto&) {});
      break;
    case 1:
      read<FtbPackDetail>(text, [](const auto& pack) {
        (void)ftb_hit_from_pack(1, pack);
        (void)ftb_project_from_pack(pack);
        (void)ftb_matches_game_version(pack, "1.20.1");
        for (const auto& v : pack.versions) (void)ftb_version_entry(v);
      });
      break;
    case 2:
      // The summary is serialized as well, so the writer also meets names and values that came
      // from the input.
      read<FtbVersion>(text, [](const auto& manifest) {
        (void)serialize_modpack_summary(ftb_summary_from_version("p", "v", manifest));
      });
      break;
    case 3:
      read<AtlPacksResp>(text, [](const auto& list) {
        (void)atl_search_hits(list.data, "a", std::nullopt);
        for (const auto& pack : list.data) {
          (void)atl_project_from_pack(pack);
          for (const auto& v : pack.versions) (void)atl_version_entry(v);
        }
      });
      break;
    default: {
      const std::vector<std::string> cdn = {"edge.forgecdn.net", "mediafilez.forgecdn.net"};
      // The callback holds cdn by reference, so it has to run before this block ends.
      read<AtlConfigs>(text, [&](const auto& configs) {
        (void)serialize_modpack_summary(
            summary_from_atl_configs("p", "v", "https://mirror/atl", configs, cdn));
      });
      break;
    }
  }
  return 0;
}
