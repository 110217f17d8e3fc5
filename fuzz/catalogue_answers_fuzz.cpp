// Catalogue answers (Modrinth, CurseForge, Hangar) and the summary cache file; the first byte
// picks the reader, and what reads is carried into the shared model as the clients do.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "read_answer.hpp"
#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/hangar.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "scratch.hpp"

namespace {

using namespace quarnel::mods;

using quarnel::fuzz::read;

}  // namespace

// Results are all discarded, so an input fails only if a reader or conversion crashes, hangs or
// trips a sanitizer; a rejected answer is an ordinary outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no selector to read, and size - 1 below would wrap round to a
  // huge length. A one-byte input goes on with empty text.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder runs from 0 to 7, so the characters '0' (48) to '7' (55) pick cases 0 to 6 and
  // then the default. Changing the divisor or the case numbers sends saved corpus inputs to other
  // readers.
  switch (data[0] % 8) {
    case 0:
      read<modrinth::SearchResponse>(text, [](const auto& page) {
        for (const auto& hit : page.hits) (void)modrinth_hit_summary(hit);
      });
      break;
    case 1:
      read<modrinth::Project>(text, [](const auto& p) {
        (void)modrinth_project_summary(p);
        (void)modrinth_gallery(p.gallery);
      });
      break;
    case 2:
      read<std::vector<modrinth::Version>>(text, [](const auto& builds) {
        for (const auto& b : builds) (void)modrinth_version(b);
      });
      break;
    case 3:
      read<curseforge::ListEnvelope<curseforge::Mod>>(text, [](const auto& page) {
        for (const auto& m : page.data) (void)cf_mod_to_summary(m);
      });
      break;
    case 4:
      read<curseforge::ListEnvelope<curseforge::File>>(text, [](const auto& page) {
        for (const auto& f : page.data) (void)cf_file_to_version(f, "1");
      });
      break;
    case 5:
      read<hangar::Page<hangar::Project>>(text, [](const auto& page) {
        for (const auto& p : page.result) (void)hangar_summary(p);
      });
      break;
    case 6:
      read<hangar::Page<hangar::Version>>(text, [](const auto& page) {
        for (const auto& v : page.result) (void)hangar_version(v, "p");
      });
      break;
    default: {
      const auto file = quarnel::fuzz::scratch_dir() / "summaries.json";
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before load_summary_cache opens it. Truncating keeps a longer earlier input from
      // leaving its tail behind.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      for (const auto& [key, entry] : load_summary_cache(file)) (void)parse_rfc3339(entry.fetched_at);
      break;
    }
  }
  return 0;
}
