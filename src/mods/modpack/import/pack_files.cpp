/*
 * Brings a pack's files to disk through a jar cache keyed by SHA-1. The prefetch fills that cache
 * in parallel and drops its errors; install_pack_files then takes the files in order, turns an
 * MD5-only one into a SHA-1 one through seed_md5_file and places it by its path. Its
 * PackFileResults carries the outcome to record_pack_files, which has to run afterwards: until
 * then the placed mods and assets have no registry rows, and it empties both lists once it has
 * dealt with them.
 */
#include "mods/modpack/import/pack_files.hpp"

#include <algorithm>
#include <system_error>

#include "diag/diag.hpp"
#include "mods/assets/registry.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Bounds the prefetch alone; install_pack_files places one file at a time.
constexpr unsigned kParallelFetches = 8;

// Either letter case passes, since the caller lowercases afterwards. The text becomes part of a
// file name in the cache, so something like "../../../escape" has to be turned away here, before a
// path is built from it.
bool is_md5_text(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Network, digest and disk errors are turned into their Mods counterparts, and any other error
// passes through unchanged. A mismatch carries whichever digests the download compared, so for
// seed_md5_file the expected value is an MD5.
Error as_install_error(Error error, const std::string& url) {
  if (error.get<v::Network>()) return as_mods_network(std::move(error), url);
  if (const auto* mismatch = error.get<v::HashMismatch>())
    return v::ModsSha1Mismatch{.expected = mismatch->expected, .got = mismatch->got};
  if (const auto* io = error.get<v::Io>()) return v::ModsCacheIo{.details = io->path + ": " + io->details};
  return error;
}

}  // namespace

void prefetch_pack_files(const fs::path& data_root, std::span<const ModpackFile> files, const FetchedEntry& fetched) {
  const auto items = sha1_download_list(files);
  util::parallel_for(items.size(), kParallelFetches, [&](std::size_t i) {
    const auto& item = items[i];
    auto cached =
        network::fetch_to_cache(data_root, item.url, item.sha1, "modpacks", static_cast<double>(item.size), {});
    // A failed fetch is dropped here without a call. The test of `fetched` matters because the
    // default is an empty std::function, and calling one throws.
    if (cached && fetched) fetched(item.sha1, cached->path);
    return true;  // one failure does not stop the others
  });
}

Result<ModpackFile> seed_md5_file(const fs::path& data_root, const ModpackFile& file,
                                  const network::ProgressSink& progress) {
  // Refused before the cache folder is made or a request goes out.
  if (!file.md5 || !is_md5_text(*file.md5)) return error::fail(v::ModsSha1Unavailable{});
  // One spelling serves as both the temporary file's name and the digest the download is checked
  // against.
  const std::string md5 = util::ascii_lower(*file.md5);
  // The entry must stay until it is renamed under its SHA-1; the placement takes its own hold.
  network::JarCacheHold hold;
  const fs::path cache = network::mod_cache_dir(data_root);
  std::error_code ec;
  fs::create_directories(cache, ec);
  // The error code is tested, not the return value, which is also false when the folder already
  // exists.
  if (ec) return error::fail(v::ModsCacheIo{.details = cache.string() + ": " + ec.message()});
  // Kept in the cache folder itself, so that the later step is a rename within one folder and not
  // a copy. The final name cannot be used yet: the SHA-1 is known only once the download ends.
  const fs::path seeded = cache / (md5 + ".md5tmp");
  auto sha1 = network::download_to_file(file.url, seeded, {network::DigestKind::Md5, md5}, "modpacks", progress);
  if (!sha1) return error::fail(as_install_error(std::move(sha1.error()), file.url));
  const fs::path entry = network::mod_cache_path(data_root, *sha1);
  // An entry already filed under this SHA-1 is replaced, by a file with the same digest.
  fs::rename(seeded, entry, ec);
  if (ec) return error::fail(v::ModsCacheIo{.details = entry.string() + ": " + ec.message()});
  ModpackFile seeded_file = file;
  seeded_file.sha1 = *sha1;
  // With the MD5 gone, the file is handled like one that came with a SHA-1.
  seeded_file.md5.reset();
  return seeded_file;
}

// The folder prefix alone decides the kind, slash and letter case included: "resourcepacks/p.zip"
// becomes a ResourcePack row, "config/c.txt" gives none.
std::optional<InstalledAsset> pack_asset_row(std::string_view install_path, std::string filename,
                                             std::string_view sha1, std::string name,
                                             std::optional<std::string> project_id,
                                             std::optional<std::string> version_id, std::optional<ModSource> source) {
  ContentKind kind;
  if (install_path.starts_with("resourcepacks/"))
    kind = ContentKind::ResourcePack;
  else if (install_path.starts_with("shaderpacks/"))
    kind = ContentKind::Shader;
  else
    return std::nullopt;
  return assets::new_asset_row(kind, std::move(filename), util::ascii_lower(sha1), source, std::move(project_id),
                               std::move(version_id), std::move(name), rfc3339_now());
}

void register_pack_assets(const fs::path& instance_dir, std::vector<InstalledAsset> rows) {
  if (rows.empty()) return;
  // The packs are already on disk by now, so a failed write leaves them there without rows and the
  // import goes on.
  if (auto added = assets::add_asset_rows(instance_dir, std::move(rows)); !added)
    diag::write("[modpack::import] asset registry add failed (non-fatal): " + error::error_display(added.error()));
}

// Every pass of the loop adds exactly one row to `details`, on success and failure alike, so the
// row of files[i] is details[i]. record_pack_files relies on such positions to rewrite rows later.
PackFileResults install_pack_files(const fs::path& data_root, const fs::path& instance_dir,
                                   std::span<const ModpackFile> files, const std::string& mc_version,
                                   instances::LoaderKind loader, const InstallingFile& announce,
                                   const InstallProgressSink& ticks,
                                   const std::function<void(const PlacedMod&)>& placed_mod) {
  using instances::DetailOutcome;
  PackFileResults out;
  const auto total = static_cast<std::uint32_t>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A copy, because seeding replaces it with the re-keyed file while `files` is read-only.
    // `fail` captures it by reference and so reports its current state.
    ModpackFile file = files[i];
    if (announce) announce(static_cast<std::uint32_t>(i + 1), total, file.name);
    auto fail = [&](const Error& error, std::optional<std::string> sha1) {
      const std::string text = error::error_display(error);
      out.failed.emplace_back(file.install_path, text);
      out.details.push_back(file_detail_row(file, sha1, {DetailOutcome::Failed{text}}));
    };
    // Held from an MD5 file's seeding to its placement, so the entry cannot go in between.
    network::JarCacheHold hold;
    if (file.md5) {
      auto seeded = seed_md5_file(data_root, file);
      if (!seeded) {
        // No SHA-1 to report: it would have been learnt from the download that failed. The
        // `continue` also keeps the file out of `origin_files`.
        fail(seeded.error(), std::nullopt);
        continue;
      }
      file = std::move(*seeded);
    }
    if (file.install_path.starts_with("mods/")) {
      auto placed = place_mod(data_root, instance_dir, pack_file_to_mod_version(file, mc_version, loader),
                              std::nullopt, ticks);
      if (!placed) {
        fail(placed.error(), file.sha1);
      } else {
        const auto& installed = placed->file;
        out.details.push_back(file_detail_row(
            file, installed.sha1,
            installed.placement ? DetailOutcome{DetailOutcome::Installed{installed.fetched, *installed.placement}}
                                : DetailOutcome{DetailOutcome::Unchanged{}}));
        // Has to come before the next line, which moves `placed` away.
        if (placed_mod) placed_mod(*placed);
        // The index is that of the row pushed just above, so this must follow that push. `file` is
        // copied because the end of the loop still needs it.
        out.mods.push_back({out.details.size() - 1, file, std::move(*placed)});
      }
    } else {
      auto placed = place_version_file(data_root, instance_dir, file.url, file.sha1, file.install_path, file.size, ticks);
      if (!placed) {
        fail(placed.error(), file.sha1);
      } else {
        // Empty project and version ids become nullopt, so the row shows them as absent and not as
        // blank text.
        if (auto row = pack_asset_row(file.install_path, file.filename, file.sha1, file.name,
                                      file.project_id.empty() ? std::nullopt : std::optional(file.project_id),
                                      file.version_id.empty() ? std::nullopt : std::optional(file.version_id),
                                      file.source))
          out.assets.push_back(std::move(*row));
        out.details.push_back(
            file_detail_row(file, file.sha1, {DetailOutcome::Installed{placed->first, placed->second}}));
      }
    }
    // Last, since it moves `file` away. It is reached after a failed placement too, so such a file
    // still belongs to the origin.
    out.origin_files.push_back(std::move(file));
  }
  return out;
}

void record_pack_files(const fs::path& instance_dir, PackFileResults& results, PackOrigin origin) {
  using instances::DetailOutcome;
  // One registry write rather than one a mod and one more for the origin.
  std::vector<InstalledMod> rows;
  // Copied, not moved: if the write fails, take_back still needs each placed mod whole.
  for (const auto& mod : results.mods) rows.push_back(mod.placed.row);
  auto recorded = write_pack_rows(instance_dir, {}, std::move(rows), origin);
  if (!recorded) {
    const std::string text = error::error_display(recorded.error());
    for (const auto& mod : results.mods) {
      take_back(mod.placed);
      results.failed.emplace_back(mod.file.install_path, text);
      // Overwritten in place, which keeps one row per file; appending would list the mod twice,
      // first as installed and then as failed.
      results.details[mod.detail] =
          file_detail_row(mod.file, mod.placed.file.sha1, {DetailOutcome::Failed{text}});
    }
    if (auto stored = set_pack_origin(instance_dir, std::move(origin)); !stored)
      diag::write("[modpack::import] set_pack_origin failed (non-fatal): " + error::error_display(stored.error()));
  }
  // By now each mod is either recorded or taken back, so none is left to handle. The asset rows
  // below are written in both cases.
  results.mods.clear();
  register_pack_assets(instance_dir, std::move(results.assets));
  results.assets.clear();
}

}  // namespace quarnel::mods::modpack
