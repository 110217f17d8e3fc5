#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "l10n/store.hpp"
#include "worlds/client_version.hpp"

// The generated translation pack: its bytes, built the same from the same overrides, and its
// place in an instance.
namespace quarnel::l10n {

// {"pack":{"description":...,"pack_format":N}} up to format 64, min/max_format from 65; none for (0, 0).
std::optional<std::string> pack_mcmeta(worlds::PackVersion format, std::string_view description);
std::string pack_description(std::string_view code);
std::string pack_file_name(std::string_view code);

// One language object: keys to override texts, compact, keys in byte order.
std::string pack_lang_json(const NamespaceStore& store);

// The pack's entries (pack.mcmeta, then one language file per usable namespace in byte order),
// none when nothing can be shipped.
struct PackEntry {
  std::string name;
  std::string bytes;
};
std::optional<std::vector<PackEntry>> pack_entries(std::vector<NamespaceStore> stores, std::string_view code,
                                                   worlds::PackVersion format);
// A deflated zip of `entries` in their order, every entry dated 1980-01-01; none when writing fails.
std::optional<std::string> deterministic_zip(const std::vector<PackEntry>& entries);

std::optional<std::string> build_pack(std::vector<NamespaceStore> stores, std::string_view code,
                                      worlds::PackVersion format);
std::optional<std::string> build_pack_for_lang(const std::filesystem::path& l10n_dir, std::string_view code,
                                               worlds::PackVersion format);

// The instance's game version and the resource format of its client jar.
struct InstanceFormat {
  std::string mc_version;
  worlds::PackVersion format;
};
Result<InstanceFormat> instance_format(const data_root::DataRoot& root, std::string_view instance_id);

// Builds the pack for `code`, sweeps older generated packs, installs it and enables it in
// options.txt (or, with nothing to ship, removes it). True when options.txt lists it now.
Result<bool> apply_translation_pack(const data_root::DataRoot& root, std::string_view instance_id,
                                    std::string_view code);

}  // namespace quarnel::l10n
