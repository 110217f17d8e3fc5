// The modpack browser's Modrinth answers and the staged summary file; the first byte picks the
// reader, and what reads goes on as the source uses it. A summary that reads must write back
// to text that reads as the same summary, and read as a sidecar keeps only files that pass the
// import's checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fstream>

#include "read_answer.hpp"
#include "scratch.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/modrinth.hpp"

namespace {

using namespace quarnel::mods;
using namespace quarnel::mods::modpack;

using quarnel::fuzz::read;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      read<mr::Search>(text, [](const auto& page) {
        for (const auto& hit : page.hits) (void)modpack_hit_from_mr_hit(hit);
      });
      break;
    case 1:
      read<mr::PackProject>(text, [](const auto& p) { (void)modpack_project_from_mr(p); });
      break;
    case 2:
      read<mr::Project>(text, [](const auto& p) { (void)modpack_hit_from_mr_project(p); });
      break;
    case 3:
      read<std::vector<ModpackVersionEntry>>(text, [](const auto&) {});
      break;
    case 4:
      read<mr::Version>(text, [](const auto& v) { (void)primary_pack_file(v.files); });
      break;
    default:
      read<ModpackSummary>(text, [](const ModpackSummary& summary) {
        auto back = read_answer<ModpackSummary>(serialize_modpack_summary(summary));
        if (!back || !(*back == summary)) std::abort();
      });
      // The same text as a staged sidecar from any path: every file kept has passed the checks.
      for (const auto format : {ModpackFormat::Ftb, ModpackFormat::Atlauncher}) {
        const auto file = quarnel::fuzz::scratch_dir() / "summary.json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        auto summary = read_pack_sidecar(file, format);
        if (!summary) continue;
        for (const auto& f : summary->files)
          if (is_unsafe_install_path(f.install_path) || (f.sha1.size() != 40 && !f.md5)) std::abort();
      }
      break;
  }
  return 0;
}
