#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "network/fetched.hpp"

namespace quarnel::network {

// `<data root>/mod-cache`: flat, entries and temporary files side by side.
std::filesystem::path mod_cache_dir(const std::filesystem::path& data_root);
// `<data root>/mod-cache/<sha1>.jar`, the text used as given.
std::filesystem::path mod_cache_path(const std::filesystem::path& data_root, std::string_view sha1);

// Exactly 40 hexadecimal digits: the only keys ever joined to a cache path.
bool is_cache_key(std::string_view key);

// The coarse phase of a cache tick; the install paths map it onto their own phases.
enum class CacheTick : std::uint8_t { Downloading, Verifying };
using CacheProgress =
    std::function<void(CacheTick phase, std::uint64_t current, std::optional<std::uint64_t> total)>;

struct CacheEntry {
  std::filesystem::path path;
  Fetched fetched;
};

// The hit test: true when a verified entry is in place. An entry whose content does not match
// its key is deleted (answer false). Hashes a file at most once per process while its
// modification time and size stay the same; an entry fetch_to_cache downloaded counts as hashed.
Result<bool> verify_cached(const std::filesystem::path& data_root, std::string_view key);

// The entry for `sha1`, downloading it from `url` only when it is missing or damaged. Fetches
// of one key wait for each other. `size` is the catalogue's stated size, for the final tick.
Result<CacheEntry> fetch_to_cache(const std::filesystem::path& data_root, std::string_view url,
                                  std::string_view sha1, std::string_view label, double size,
                                  const CacheProgress& progress);

// Forgets every verified entry; whoever empties the cache folder calls this first.
void forget_verified_entries();

// Keeps the cache's entries in place while held: fetching into the cache and placing a file
// from it hold it across both steps, so that emptying the cache cannot delete an entry between
// the download and the hard link. Shared between any number of holders and reentrant within a
// thread; fetch_to_cache takes one itself.
class JarCacheHold {
 public:
  JarCacheHold();
  ~JarCacheHold();
  JarCacheHold(const JarCacheHold&) = delete;
  JarCacheHold& operator=(const JarCacheHold&) = delete;
};

// Sole use of the cache, for emptying it: waits for every hold to end and keeps new ones out.
class JarCacheExclusive {
 public:
  JarCacheExclusive();
  ~JarCacheExclusive();
  JarCacheExclusive(const JarCacheExclusive&) = delete;
  JarCacheExclusive& operator=(const JarCacheExclusive&) = delete;
};

// Whole bytes from a floating-point count: negative or NaN gives 0, too large the maximum.
std::uint64_t whole_bytes(double value);

}  // namespace quarnel::network
