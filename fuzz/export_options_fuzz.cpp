// The export dialog's options as export_modpack reads them from the page: one that reads writes
// back to the same value, splits a fixed set of mods without inventing any, and yields manifests
// that parse again with its texts unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/codec.hpp"
#include "mods/modpack/export/export.hpp"
#include "mods/modpack/export/manifests.hpp"
#include "util/record_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  using namespace quarnel::mods::modpack;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = util::parse_record_text(input, util::RepeatedKeys::KeepLast);
  if (!parsed) return 0;
  ExportOptions options;
  if (ipc::Codec<ExportOptions>::read(parsed->root(), options)) return 0;

  util::OrderedJson written;
  ipc::Codec<ExportOptions>::write(written, options);
  ExportOptions again;
  if (ipc::Codec<ExportOptions>::read(util::to_sorted(written), again) || !(again == options)) __builtin_trap();

  std::vector<mods::InstalledMod> rows(3);
  rows[0].sha1 = "a1";
  rows[0].source = mods::ModSource::Modrinth;
  rows[0].project_id = "P";
  rows[0].version_id = "V";
  rows[1].sha1 = "B2";
  rows[1].source = mods::ModSource::Curseforge;
  rows[1].project_id = "1";
  rows[1].version_id = "+2";
  rows[2].sha1 = "c3";
  const auto part = partition_export_mods(rows, options);
  if (part.resolvable.size() + part.bundled.size() > rows.size()) __builtin_trap();

  const PackGame game{"1.21", instances::LoaderKind::Fabric, options.metadata.version};
  if (auto index = write_modrinth_index(options.metadata, game, {})) {
    if (util::OrderedJson::parse(*index)["name"] != options.metadata.name) __builtin_trap();
  }
  if (auto manifest = write_curseforge_manifest(options.metadata, game, {{.project_id = 1, .file_id = 2}})) {
    if (util::OrderedJson::parse(*manifest)["version"] != options.metadata.version) __builtin_trap();
  }
  return 0;
}
