#include "mods/catalogues/jar_cache_admin.hpp"

#include <limits>

#include "network/jar_cache.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;

namespace {

Error cache_io(const std::error_code& ec) {
  return error::variants::ModsCacheIo{.details = ec.message()};
}

// Walks the folder's regular files (no links, no folders); stops at the first failure.
template <class OnFile>
Result<void> each_regular_file(const fs::path& dir, OnFile on_file) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return error::fail(cache_io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error::fail(cache_io(ec));
    const auto status = it->symlink_status(ec);
    if (ec) return error::fail(cache_io(ec));
    if (!fs::is_regular_file(status)) continue;
    if (auto done = on_file(it->path()); !done) return done;
  }
  if (ec) return error::fail(cache_io(ec));
  return {};
}

Result<bool> cache_exists(const fs::path& dir) {
  std::error_code ec;
  const bool exists = fs::exists(dir, ec);
  if (ec) return error::fail(cache_io(ec));
  return exists;
}

}  // namespace

Result<std::uint64_t> mod_cache_size(const fs::path& data_root) {
  const fs::path dir = network::mod_cache_dir(data_root);
  auto exists = cache_exists(dir);
  if (!exists) return error::fail(std::move(exists.error()));
  if (!*exists) return std::uint64_t{0};
  std::uint64_t total = 0;
  auto walked = each_regular_file(dir, [&](const fs::path& file) -> Result<void> {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return error::fail(cache_io(ec));
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
    return {};
  });
  if (!walked) return error::fail(std::move(walked.error()));
  return total;
}

Result<std::uint64_t> clear_mod_cache(const fs::path& data_root) {
  // An install between its download and its hard link holds the cache; deleting the entry
  // under it would break that link.
  network::JarCacheExclusive sole_use;
  network::forget_verified_entries();
  const fs::path dir = network::mod_cache_dir(data_root);
  auto exists = cache_exists(dir);
  if (!exists) return error::fail(std::move(exists.error()));
  if (!*exists) return std::uint64_t{0};
  auto size = mod_cache_size(data_root);
  if (!size) return size;
  auto walked = each_regular_file(dir, [](const fs::path& file) -> Result<void> {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return error::fail(cache_io(ec));
    return {};
  });
  if (!walked) return error::fail(std::move(walked.error()));
  return *size;
}

}  // namespace quarnel::mods
