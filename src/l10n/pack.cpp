/*
 * Turns stored translation overrides into a resource pack zip and places it in an instance. Stores
 * are filtered and sorted into a list of entries, the entries are zipped through a scratch file,
 * and the bytes are installed under a name derived from the language code. An empty optional from
 * any building step means there is no pack, which apply_translation_pack treats as a request to
 * take the generated pack out of the instance.
 */
#include "l10n/pack.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "instances/store.hpp"
#include "l10n/coverage.hpp"
#include "l10n/options_txt.hpp"
#include "mods/assets/operations.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/zip_writer.hpp"

namespace quarnel::l10n {

namespace fs = std::filesystem;
namespace v = error::variants;
using util::Json;

std::optional<std::string> pack_mcmeta(worlds::PackVersion format, std::string_view description) {
  if (format.major == 0 && format.minor == 0) return std::nullopt;
  Json pack = {{"description", std::string(description)}};
  // Format 64.3 is written as the plain number 64, dropping the minor part; 65.2 is written as
  // [65,2] for both bounds, so the pack claims exactly that format.
  if (format.major <= 64) {
    pack["pack_format"] = format.major;
  } else {
    pack["max_format"] = Json::array({format.major, format.minor});
    pack["min_format"] = Json::array({format.major, format.minor});
  }
  return util::dump_compact(Json{{"pack", std::move(pack)}});
}

std::string pack_description(std::string_view code) { return fmt::format("Quarnel translations ({})", code); }
std::string pack_file_name(std::string_view code) { return std::string(kPackPrefix) + std::string(code) + ".zip"; }

std::string pack_lang_json(const NamespaceStore& store) {
  Json object = Json::object();
  for (const auto& [key, e] : store.entries) object[key] = e.value;
  return util::dump_compact(object);
}

std::optional<std::vector<PackEntry>> pack_entries(std::vector<NamespaceStore> stores, std::string_view code,
                                                   worlds::PackVersion format) {
  // The code becomes part of a path inside the zip, so it must pass the same check as the
  // namespaces.
  if (is_traversal_unsafe(code)) return std::nullopt;
  auto mcmeta = pack_mcmeta(format, pack_description(code));
  if (!mcmeta) return std::nullopt;
  // A namespace ships only with a safe name and at least one override.
  std::erase_if(stores, [](const NamespaceStore& s) { return s.entries.empty() || is_traversal_unsafe(s.namespace_); });
  // Sorting makes the entry order, and with it the zip's bytes, independent of the order in which
  // the stores were passed.
  std::sort(stores.begin(), stores.end(),
            [](const NamespaceStore& a, const NamespaceStore& b) { return a.namespace_ < b.namespace_; });
  if (stores.empty()) return std::nullopt;
  std::vector<PackEntry> out{{"pack.mcmeta", std::move(*mcmeta)}};
  for (const auto& s : stores)
    out.push_back({fmt::format("assets/{}/lang/{}.json", s.namespace_, code), pack_lang_json(s)});
  return out;
}

std::optional<std::string> deterministic_zip(const std::vector<PackEntry>& entries) {
  // Shared by all calls in the process, so two threads building packs at once do not write the
  // same scratch file.
  static std::atomic<std::uint64_t> counter{0};
  const fs::path scratch =
      fs::temp_directory_path() / fmt::format("quarnel-l10n-pack-{}-{}.zip", ::getpid(), counter++);
  std::optional<std::string> bytes;
  {
    auto writer = util::ZipWriter::create(scratch, true);
    if (!writer) return std::nullopt;
    bool ok = true;
    // After the first failure the && skips the remaining entries, and finish is not called either.
    for (const auto& e : entries) ok = ok && writer->add_bytes(e.name, e.bytes).has_value();
    if (ok && writer->finish()) {
      std::string read;
      // read_file_bytes returns an error code, so the negation means the read succeeded.
      if (!util::read_file_bytes(scratch, read)) bytes = std::move(read);
    }
  }
  std::error_code ec;
  // The overload with an error code does not throw; a failed removal does not affect the bytes
  // already read.
  fs::remove(scratch, ec);
  return bytes;
}

std::optional<std::string> build_pack(std::vector<NamespaceStore> stores, std::string_view code,
                                      worlds::PackVersion format) {
  auto entries = pack_entries(std::move(stores), code, format);
  if (!entries) return std::nullopt;
  return deterministic_zip(*entries);
}

std::optional<std::string> build_pack_for_lang(const fs::path& l10n_dir, std::string_view code,
                                               worlds::PackVersion format) {
  std::vector<NamespaceStore> stores;
  for (const auto& ns : store::overridden_namespaces(l10n_dir, code)) stores.push_back(store::load(l10n_dir, code, ns));
  return build_pack(std::move(stores), code, format);
}

Result<InstanceFormat> instance_format(const data_root::DataRoot& root, std::string_view instance_id) {
  auto record = instances::load_instance_file(root, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  return InstanceFormat{record->mc_version,
                        worlds::from_client_jar_path(version_jar_path(root.versions_dir(), record->mc_version))};
}

Result<bool> apply_translation_pack(const data_root::DataRoot& root, std::string_view instance_id,
                                    std::string_view code) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto target = instance_format(root, instance_id);
  if (!target) return error::fail(std::move(target.error()));
  // The gate comes before any change to the instance, so a refused format leaves its packs and
  // options.txt as they were.
  switch (apply_gate(target->format)) {
    case ApplyGate::UnknownFormat: return error::fail(v::L10nFormatUnknown{.mc_version = target->mc_version});
    case ApplyGate::TooOld: return error::fail(v::L10nFormatTooOld{.mc_version = target->mc_version});
    case ApplyGate::Ready: break;
  }
  const fs::path game = *dir / ".minecraft";
  auto pack = build_pack_for_lang(root.l10n_dir(), code, target->format);
  if (!pack) {
    // No name to keep: every generated pack goes, then its entry in options.txt.
    mods::assets::sweep_stale_l10n_packs(*dir, std::nullopt);
    auto off = update_atomically(game, instance_id, disable_packs_edit);
    if (!off) return error::fail(std::move(off.error()));
    return false;
  }
  const std::string name = pack_file_name(code);
  // Keeps the file about to be replaced and drops packs of other languages, such as fr_fr when
  // de_de is applied.
  mods::assets::sweep_stale_l10n_packs(*dir, name);
  // Installing comes before the options edit, so a failed install does not add an entry for a pack
  // that was not placed.
  auto installed = mods::assets::install_local_asset(*dir, mods::ContentKind::ResourcePack, name, *pack);
  if (!installed) return error::fail(std::move(installed.error()));
  // False here means the pack is installed but options.txt does not exist yet.
  return update_atomically(game, instance_id, [&](instances::OptionsLines& doc) { enable_pack_edit(doc, name); });
}

}  // namespace quarnel::l10n
