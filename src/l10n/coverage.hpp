#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "l10n/lang_files.hpp"
#include "l10n/records.hpp"
#include "worlds/client_version.hpp"

// Coverage of an instance's mods in one language, with the per-jar scan cache that lets an
// unchanged instance answer without opening a jar.
namespace quarnel::l10n {

// What one jar contributes in one language, without any overrides.
struct CachedJarScan {
  std::vector<std::string> codes;
  std::vector<NamespaceCoverage> namespaces;
  friend bool operator==(const CachedJarScan&, const CachedJarScan&) = default;
};
using ScanCache = std::map<std::string, CachedJarScan>;

// "<lang>/<sha1 lower-cased>".
std::string scan_cache_key(std::string_view lang, std::string_view sha1);
std::filesystem::path scan_cache_path(const std::filesystem::path& l10n_dir);
// Empty when the file is absent, unreadable or breaks a rule of the format.
ScanCache load_scan_cache(const std::filesystem::path& file);
std::optional<ScanCache> parse_scan_cache(std::string_view text);
std::string serialize_scan_cache(const ScanCache& cache);
// Merges under one process-wide lock; a failed save is logged, never returned.
void save_scan_results(const std::filesystem::path& file, std::string_view lang,
                       const std::vector<std::pair<std::string, CachedJarScan>>& scans);

NamespaceCoverage namespace_counts(std::string namespace_, const LangMap& english, const LangMap* target,
                                   const std::vector<std::string>& override_keys);
// ModsDecode never: the jar is already open.
CachedJarScan scan_jar_coverage(JarLangs& jar, std::string_view lang);

ApplyGate apply_gate(worlds::PackVersion format);
// <versions>/<id>/<id>.jar
std::filesystem::path version_jar_path(const std::filesystem::path& versions, std::string_view id);

// The code's generated pack in <instance>/.minecraft/resourcepacks and whether options.txt lists it.
PackState pack_state(const std::filesystem::path& instance_dir, std::string_view code);

// The interface language as a game language code: "system" or an unreadable app.json en_us.
std::string ui_lang_code(const data_root::DataRoot& root);

struct CoverageInputs {
  std::filesystem::path instance_dir;
  std::filesystem::path cache_file;
  std::filesystem::path l10n_dir;
  std::filesystem::path versions_dir;
  std::string mc_version;  // may be empty
  std::string lang;        // the game code
};
Result<InstanceCoverage> compute_coverage(const CoverageInputs& in);

}  // namespace quarnel::l10n
