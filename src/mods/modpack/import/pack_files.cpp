#include "mods/modpack/import/pack_files.hpp"

#include <algorithm>
#include <system_error>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr unsigned kParallelFetches = 8;

bool is_md5_text(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Error as_install_error(Error error, const std::string& url) {
  if (error.get<v::Network>()) return as_mods_network(std::move(error), url);
  if (const auto* mismatch = error.get<v::HashMismatch>())
    return v::ModsSha1Mismatch{.expected = mismatch->expected, .got = mismatch->got};
  if (const auto* io = error.get<v::Io>()) return v::ModsCacheIo{.details = io->path + ": " + io->details};
  return error;
}

}  // namespace

void prefetch_pack_files(const fs::path& data_root, std::span<const ModpackFile> files) {
  const auto items = sha1_download_list(files);
  util::parallel_for(items.size(), kParallelFetches, [&](std::size_t i) {
    const auto& item = items[i];
    (void)network::fetch_to_cache(data_root, item.url, item.sha1, "modpacks", static_cast<double>(item.size), {});
    return true;  // one failure does not stop the others
  });
}

Result<ModpackFile> seed_md5_file(const fs::path& data_root, const ModpackFile& file,
                                  const network::ProgressSink& progress) {
  if (!file.md5 || !is_md5_text(*file.md5)) return error::fail(v::ModsSha1Unavailable{});
  const std::string md5 = util::ascii_lower(*file.md5);
  // The entry must stay until it is renamed under its SHA-1; the placement takes its own hold.
  network::JarCacheHold hold;
  const fs::path cache = network::mod_cache_dir(data_root);
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return error::fail(v::ModsCacheIo{.details = cache.string() + ": " + ec.message()});
  const fs::path seeded = cache / (md5 + ".md5tmp");
  auto sha1 = network::download_to_file(file.url, seeded, {network::DigestKind::Md5, md5}, "modpacks", progress);
  if (!sha1) return error::fail(as_install_error(std::move(sha1.error()), file.url));
  const fs::path entry = network::mod_cache_path(data_root, *sha1);
  fs::rename(seeded, entry, ec);
  if (ec) return error::fail(v::ModsCacheIo{.details = entry.string() + ": " + ec.message()});
  ModpackFile seeded_file = file;
  seeded_file.sha1 = *sha1;
  seeded_file.md5.reset();
  return seeded_file;
}

}  // namespace quarnel::mods::modpack
