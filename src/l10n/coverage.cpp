/*
 * Computes how much of an instance's mod text is translated into one language. For each enabled
 * jar it takes the counts from the scan cache or by opening the jar, brings in the user's
 * overrides, and adds the rows up per namespace. The cache holds only what follows from a jar's
 * content and the language, so its rows carry no overrides; those are counted afresh on each call.
 * Newly scanned jars are saved in one go at the end, under a mutex. The pack's state and the apply
 * gate are worked out beside the counts.
 */
#include "l10n/coverage.hpp"

#include <unistd.h>

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "instances/settings/app_file.hpp"
#include "l10n/options_txt.hpp"
#include "l10n/store.hpp"
#include "mods/installed/installed_list.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/replace_file_via.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

namespace fs = std::filesystem;
using util::Json;

// The language is part of the key because from_mod differs per language for the same jar. Hashes
// are lower-cased so both spellings meet: "de_de" with "AB12" gives "de_de/ab12".
std::string scan_cache_key(std::string_view lang, std::string_view sha1) {
  return std::string(lang) + "/" + util::ascii_lower(sha1);
}

fs::path scan_cache_path(const fs::path& l10n_dir) { return l10n_dir / "scan-cache.json"; }

namespace {

// Reads one counter strictly: a missing, negative, fractional or non-numeric value gives none. So
// does 4294967296, which a plain cast to 32 bits would turn into 0.
std::optional<std::uint32_t> count(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto n = it->get<std::uint64_t>();
  if (n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<NamespaceCoverage> parse_row(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto ns = row.find("namespace");
  const auto total = count(row, "totalKeys");
  const auto from_mod = count(row, "fromMod");
  const auto overridden = count(row, "overridden");
  // The counters are optionals, so this tests whether they are present; a count of 0 is valid.
  if (ns == row.end() || !ns->is_string() || !total || !from_mod || !overridden) return std::nullopt;
  return NamespaceCoverage{ns->get<std::string>(), *total, *from_mod, *overridden};
}

// A function-local static is built on first use, and C++ makes that initialization thread-safe.
std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// All or nothing: one malformed row rejects the whole text, so half-read counts never reach a
// total.
std::optional<ScanCache> parse_scan_cache(std::string_view text) {
  auto doc = util::parse_record_text(text, util::RepeatedKeys::Refuse);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  ScanCache out;
  auto entries = doc->root().find("entries");
  // A document without "entries" is a valid empty cache, unlike one where it has the wrong type.
  if (entries == doc->root().end()) return out;
  if (!entries->is_object()) return std::nullopt;
  for (auto it = entries->begin(); it != entries->end(); ++it) {
    const Json& scan = it.value();
    if (!scan.is_object()) return std::nullopt;
    CachedJarScan row;
    auto ns = scan.find("namespaces");
    if (ns == scan.end() || !ns->is_array()) return std::nullopt;
    for (const auto& r : *ns) {
      auto parsed = parse_row(r);
      if (!parsed) return std::nullopt;
      row.namespaces.push_back(std::move(*parsed));
    }
    // "codes" may be absent, which leaves the list empty, while "namespaces" above is required.
    if (auto codes = scan.find("codes"); codes != scan.end()) {
      if (!codes->is_array()) return std::nullopt;
      for (const auto& c : *codes) {
        if (!c.is_string()) return std::nullopt;
        row.codes.push_back(c.get<std::string>());
      }
    }
    out[it.key()] = std::move(row);
  }
  return out;
}

// An unreadable or malformed file becomes an empty cache. That costs a new scan of the jars but
// never fails the coverage.
ScanCache load_scan_cache(const fs::path& file) {
  std::string text;
  if (util::read_file_bytes(file, text)) return {};
  return parse_scan_cache(text).value_or(ScanCache{});
}

// The names written here must match those parse_scan_cache and parse_row look up; if one side
// changes alone, the next load rejects the file and all jars are scanned again.
std::string serialize_scan_cache(const ScanCache& cache) {
  util::OrderedJson entries = util::OrderedJson::object();
  for (const auto& [key, scan] : cache) {
    util::OrderedJson rows = util::OrderedJson::array();
    for (const auto& r : scan.namespaces)
      rows.push_back(util::OrderedJson{{"namespace", r.namespace_},
                                       {"totalKeys", r.total_keys},
                                       {"fromMod", r.from_mod},
                                       {"overridden", r.overridden}});
    entries[key] = util::OrderedJson{{"codes", scan.codes}, {"namespaces", std::move(rows)}};
  }
  const util::OrderedJson root{{"entries", std::move(entries)}};
  // Falls back to the compact dump when record_text yields nothing, so the function returns text
  // either way.
  if (auto text = util::record_text(root)) return *text;
  return util::dump_compact(root);
}

void save_scan_results(const fs::path& file, std::string_view lang,
                       const std::vector<std::pair<std::string, CachedJarScan>>& scans) {
  // Held across load, merge and replace. Two coverage runs in this process that finish together
  // would otherwise each write their own copy, and the later one would drop the other's rows.
  std::lock_guard lock(cache_mutex());
  ScanCache cache = load_scan_cache(file);
  for (const auto& [sha1, scan] : scans) cache[scan_cache_key(lang, sha1)] = scan;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The temporary file sits in the same folder and carries the process id, for example
  // scan-cache.tmp.4321 for process 4321, so two processes do not write to the same one.
  if (!ec)
    ec = util::replace_file_via(file, file.parent_path() / fmt::format("{}.tmp.{}", file.stem().string(), ::getpid()),
                                serialize_scan_cache(cache));
  // A failed save is only logged, since the caller already has its counts and loses just the
  // speed-up.
  if (ec) diag::write(fmt::format("[l10n] scan cache save failed ({}): {}", file.string(), ec.message()));
}

// With English keys a, b, c, target keys b, d and override keys a, b, b the row is total 3,
// from_mod 1 (b) and overridden 1 (a). The key d has no English string and counts nowhere. A null
// target means the jar has no readable file for the language.
NamespaceCoverage namespace_counts(std::string namespace_, const LangMap& english, const LangMap* target,
                                   const std::vector<std::string>& override_keys) {
  NamespaceCoverage row{std::move(namespace_), static_cast<std::uint32_t>(english.size()), 0, 0};
  // Both maps are in key order: one walk instead of a lookup per key.
  if (target)
    for (auto e = english.begin(), t = target->begin(); e != english.end() && t != target->end();) {
      if (e->first < t->first) {
        ++e;
      } else if (t->first < e->first) {
        ++t;
      } else {
        ++row.from_mod;
        ++e;
        ++t;
      }
    }
  // The set makes a key that is listed twice count once.
  const std::set<std::string> distinct(override_keys.begin(), override_keys.end());
  // A key the mod already translates is not counted again as overridden, so from_mod plus
  // overridden stays within total_keys and the percentage within 100.
  for (const auto& k : distinct)
    if (english.contains(k) && !(target && target->contains(k))) ++row.overridden;
  return row;
}

namespace {

// The first entry of `ns` with `code`, read; none when absent or unreadable.
std::optional<LangMap> first_read(JarLangs& jar, const std::string& ns, std::string_view code) {
  for (const auto& e : jar.entries())
    if (e.namespace_ == ns && e.code == code) return jar.read(e);
  return std::nullopt;
}

// English defines which keys exist, so a namespace without a readable en_us file gives no row at
// all.
std::optional<NamespaceCoverage> count_namespace(JarLangs& jar, const std::string& ns, std::string_view lang,
                                                 const std::vector<std::string>& override_keys) {
  const auto english = first_read(jar, ns, "en_us");
  if (!english) return std::nullopt;
  const auto target = first_read(jar, ns, lang);
  return namespace_counts(ns, *english, target ? &*target : nullptr, override_keys);
}

// Jars sharing a namespace are summed, not united: totals of 10 and 5 give 15, even where their
// keys coincide.
void merge(std::map<std::string, NamespaceCoverage>& totals, const NamespaceCoverage& row) {
  auto [it, fresh] = totals.try_emplace(row.namespace_, row);
  if (fresh) return;
  it->second.total_keys += row.total_keys;
  it->second.from_mod += row.from_mod;
  it->second.overridden += row.overridden;
}

// Rows of a jar counted again with the stored overrides of each namespace.
std::vector<NamespaceCoverage> refresh_overridden(std::vector<NamespaceCoverage> rows, JarLangs& jar,
                                                  std::string_view lang, const fs::path& l10n_dir) {
  if (jar.entries().empty()) return rows;
  for (auto& row : rows) {
    const NamespaceStore store = store::load(l10n_dir, lang, row.namespace_);
    // Without stored overrides the row's count is already right, and the jar's language files need
    // not be read again.
    if (store.entries.empty()) continue;
    std::vector<std::string> keys;
    for (const auto& [k, _] : store.entries) keys.push_back(k);
    // If the English file cannot be read this time, the earlier row is kept.
    if (auto counted = count_namespace(jar, row.namespace_, lang, keys)) row = std::move(*counted);
  }
  return rows;
}

}  // namespace

// Counts with an empty override list, so overridden is 0 in the result and the cached row stays
// valid when the user edits translations. A code is pushed once per language file and may repeat;
// compute_coverage collects them in a set.
CachedJarScan scan_jar_coverage(JarLangs& jar, std::string_view lang) {
  CachedJarScan out;
  std::set<std::string> namespaces;
  for (const auto& e : jar.entries()) {
    out.codes.push_back(e.code);
    namespaces.insert(e.namespace_);
  }
  for (const auto& ns : namespaces)
    if (auto row = count_namespace(jar, ns, lang, {})) out.namespaces.push_back(std::move(*row));
  return out;
}

// Format 4.0 is Ready and 3.0 is TooOld. Only 0.0 is UnknownFormat, as a zero major with a
// non-zero minor still counts as TooOld.
ApplyGate apply_gate(worlds::PackVersion format) {
  if (format.major >= 4) return ApplyGate::Ready;
  if (format.major >= 1 || format.minor != 0) return ApplyGate::TooOld;
  return ApplyGate::UnknownFormat;
}

// The id names both the folder and the file: 1.20.1 gives versions/1.20.1/1.20.1.jar.
fs::path version_jar_path(const fs::path& versions, std::string_view id) {
  return versions / std::string(id) / (std::string(id) + ".jar");
}

PackState pack_state(const fs::path& instance_dir, std::string_view code) {
  const fs::path game = instance_dir / ".minecraft";
  std::error_code ec;
  // This overload reports errors through ec instead of throwing, and an error counts as no pack.
  const bool present =
      fs::is_regular_file(game / "resourcepacks" / (std::string(kPackPrefix) + std::string(code) + ".zip"), ec);
  std::string text;
  // An options.txt that cannot be read or is not UTF-8 is handled like a missing one: the pack, if
  // there, waits for a launch.
  if (util::read_file_bytes(game / "options.txt", text, kOptionsCap) || !util::valid_utf8(text))
    return present ? PackState::PresentAwaitingLaunch : PackState::NotApplied;
  if (!present) return PackState::NotApplied;
  return lists_generated_pack(text) ? PackState::Enabled : PackState::PresentNotEnabled;
}

// Falls back to en_us when the settings cannot be read or follow the system language.
std::string ui_lang_code(const data_root::DataRoot& root) {
  auto app = instances::read_app_json(root.app_file());
  if (!app || app->general.language == "system") return "en_us";
  return normalize_lang_code(app->general.language);
}

Result<InstanceCoverage> compute_coverage(const CoverageInputs& in) {
  auto rows = mods::list_installed(in.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const fs::path mods_dir = in.instance_dir / ".minecraft" / "mods";
  // A snapshot for this run, read without the mutex. save_scan_results loads the file again before
  // merging, so rows added meanwhile are kept.
  const ScanCache cache = load_scan_cache(in.cache_file);
  const auto listed = store::overridden_namespaces(in.l10n_dir, in.lang);
  const std::set<std::string> ovr(listed.begin(), listed.end());
  std::set<std::string> codes;
  std::map<std::string, NamespaceCoverage> totals;
  std::vector<std::pair<std::string, CachedJarScan>> fresh;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    const fs::path jar_path = mods_dir / row.filename;
    // The lookup goes by content hash, so a renamed jar still hits and a replaced one is scanned
    // anew.
    if (auto hit = cache.find(scan_cache_key(in.lang, row.sha1)); hit != cache.end()) {
      codes.insert(hit->second.codes.begin(), hit->second.codes.end());
      // The jar behind a cached row is opened only when one of its namespaces has overrides;
      // otherwise the cached zero is already correct.
      const bool touched = std::any_of(hit->second.namespaces.begin(), hit->second.namespaces.end(),
                                       [&](const NamespaceCoverage& r) { return ovr.contains(r.namespace_); });
      std::vector<NamespaceCoverage> counted = hit->second.namespaces;
      if (touched)
        if (auto jar = JarLangs::open(jar_path))
          counted = refresh_overridden(std::move(counted), *jar, in.lang, in.l10n_dir);
      for (const auto& r : counted) merge(totals, r);
      continue;
    }
    auto jar = JarLangs::open(jar_path);
    if (!jar) {
      // Only decoding failures are logged. Either way the jar is skipped, not cached, and tried
      // again on the next call.
      if (jar.error().get<error::variants::ModsDecode>())
        diag::write(fmt::format("[l10n] scan failed for {}: {}", row.filename, jar.error().message()));
      continue;
    }
    CachedJarScan scan = scan_jar_coverage(*jar, in.lang);
    codes.insert(scan.codes.begin(), scan.codes.end());
    // The rows are passed as a copy, so scan keeps its override-free counts for the cache.
    for (const auto& r : refresh_overridden(scan.namespaces, *jar, in.lang, in.l10n_dir)) merge(totals, r);
    fresh.emplace_back(row.sha1, std::move(scan));
  }
  if (!fresh.empty()) save_scan_results(in.cache_file, in.lang, fresh);

  InstanceCoverage out;
  out.lang = in.lang;
  // The sums are 64-bit because of the multiplication below: 50 million covered keys times 100 no
  // longer fits in 32 bits.
  std::uint64_t total = 0;
  std::uint64_t covered = 0;
  for (auto& [_, r] : totals) {
    total += r.total_keys;
    covered += static_cast<std::uint64_t>(r.from_mod) + r.overridden;
    out.namespaces.push_back(std::move(r));
  }
  // Rounds down, so 999 of 1000 keys show as 99 and not as complete. An instance without
  // translatable keys reports 100, which also avoids dividing by zero.
  out.percent = total == 0 ? 100 : static_cast<std::uint32_t>(covered * 100 / total);
  // The requested language and those with stored overrides are offered even if no mod ships them.
  codes.insert(in.lang);
  for (auto& l : store::overridden_langs(in.l10n_dir)) codes.insert(std::move(l));
  out.available_codes.assign(codes.begin(), codes.end());
  // An empty version would build a meaningless jar path, so it is answered as unknown straight
  // away.
  out.apply_gate = in.mc_version.empty()
                       ? ApplyGate::UnknownFormat
                       : apply_gate(worlds::from_client_jar_path(version_jar_path(in.versions_dir, in.mc_version)));
  out.pack_state = pack_state(in.instance_dir, in.lang);
  return out;
}

}  // namespace quarnel::l10n
