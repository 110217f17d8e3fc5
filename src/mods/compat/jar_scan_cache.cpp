/*
 * Keeps jar facts on disk between passes so that jars already known by content hash need not be
 * opened again. A pass loads the stored map once, answers lookups from that snapshot, collects
 * newly read facts in a separate list, and at the end merges that list into the file. The merge
 * reloads the file under a lock instead of writing the snapshot back, so entries saved by another
 * pass meanwhile survive. Cache failures cost only repeated work and do not fail the pass.
 */
#include "mods/compat/jar_scan_cache.hpp"

#include <mutex>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/local/probes.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::compat {

namespace fs = std::filesystem;

namespace {

// Both fields are defaulted, so a file without a version reads as 0, which differs from
// kScanCacheVersion and is discarded on load.
struct ScanCacheFile {
  std::uint32_t version = 0;
  ScanCache entries;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::compat", "ScanCache"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &ScanCacheFile::version).defaulted(),
                 ipc::field("entries", &ScanCacheFile::entries).defaulted());
};

std::mutex& cache_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<fs::path> jar_scan_cache_path(const data_root::DataRoot& root) {
  return root.jar_scans_cache_path();
}

ScanCache load_jar_scan_cache(const fs::path& file) {
  std::string text;
  // A truthy result is the error, not success.
  if (util::read_file_bytes(file, text)) return {};
  auto parsed = ipc::read_record<ScanCacheFile>(text, "jar-scans.json");
  if (!parsed || parsed->version != kScanCacheVersion) return {};
  return std::move(parsed->entries);
}

const CachedScan* lookup_cached_scan(const ScanCache& cache, std::string_view sha1) {
  auto it = cache.find(util::ascii_lower(sha1));
  return it == cache.end() ? nullptr : &it->second;
}

// Takes no lock itself. merge_jar_scans calls it while holding the non-recursive cache mutex, so
// locking that mutex here would deadlock.
Result<void> write_scan_cache_file(const ScanCache& cache, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file.parent_path().string(), ec));
  util::OrderedJson json;
  ipc::Codec<ScanCacheFile>::write(json, ScanCacheFile{kScanCacheVersion, cache});
  // Through the record writer: a fresh sibling, flushed, renamed over; removed on failure.
  if (const auto failed = util::replace_file(file, util::dump_compact(json)))
    return error::fail(error::io_error(file.string(), failed));
  return {};
}

void merge_jar_scans(const fs::path& file, const FreshScans& fresh) {
  if (fresh.empty()) return;
  // Covers load, change and write as one step; otherwise two threads could start from the same
  // contents and the later write would drop the other's entries. The mutex does not reach other
  // processes.
  std::lock_guard lock(cache_lock());
  ScanCache cache = load_jar_scan_cache(file);
  for (const auto& [key, scan] : fresh) cache[util::ascii_lower(key)] = scan;
  if (auto written = write_scan_cache_file(cache, file); !written) {
    diag::write("[mods] jar-scan cache save failed (" + file.string() + "): " +
                written.error().message());
  }
}

std::optional<std::string> jar_content_sha1(const fs::path& mods_folder, const InstalledMod& row) {
  if (!util::is_safe_folder_name(row.filename)) return std::nullopt;
  return installed_jar_sha1(mods_folder, row.filename);
}

JarScanPass open_jar_scan_pass(const std::optional<fs::path>& path) {
  JarScanPass pass;
  pass.path = path;
  if (path) pass.loaded = load_jar_scan_cache(*path);
  return pass;
}

std::optional<CompatJarFacts> compat_jar_facts(JarScanPass& pass, const InstalledMod& row,
                                               const fs::path& mods_folder,
                                               const std::optional<std::string>& jar_sha1) {
  if (jar_sha1) {
    const CachedScan* stored = lookup_cached_scan(pass.loaded, *jar_sha1);
    // An entry lacking either part counts as a miss, because this pass needs both.
    if (stored && stored->meta && stored->manifest) return CompatJarFacts{*stored->meta, *stored->manifest};
  }
  auto bytes = local::jar_on_disk(mods_folder, row.filename);
  if (!bytes) return std::nullopt;
  auto meta = local::read_jar_meta(*bytes);
  if (!meta) return std::nullopt;
  auto manifest = local::read_jar_descriptor(*bytes);
  if (!manifest) return std::nullopt;
  // Without a content hash there is no key to store under, so the facts are returned but not
  // remembered. Failed reads return earlier and are not recorded, so they are tried again next
  // time.
  if (jar_sha1)
    pass.fresh.emplace_back(util::ascii_lower(*jar_sha1),
                            CachedScan{*meta, *manifest, std::nullopt, std::nullopt});
  return CompatJarFacts{std::move(*meta), std::move(*manifest)};
}

void save_jar_scan_cache(JarScanPass pass) {
  if (pass.path) merge_jar_scans(*pass.path, pass.fresh);
}

}  // namespace quarnel::mods::compat
