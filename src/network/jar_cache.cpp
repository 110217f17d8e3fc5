#include "network/jar_cache.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>

#include "network/digest.hpp"
#include "network/download.hpp"
#include "util/ascii.hpp"

namespace quarnel::network {

namespace fs = std::filesystem;

namespace {

struct Stamp {
  std::int64_t mtime_sec;
  std::int64_t mtime_nsec;
  std::uintmax_t size;
  bool operator==(const Stamp&) const = default;
};

std::mutex& stamps_mutex() {
  static std::mutex m;
  return m;
}
// Keyed by the entry's path text: looked up on every cache hit.
std::unordered_map<std::string, Stamp>& verified_stamps() {
  static std::unordered_map<std::string, Stamp> stamps;
  return stamps;
}

// The entry as it stands now (one stat), or none when it cannot be read.
std::optional<Stamp> stamp_of(const fs::path& entry, std::error_code& ec) {
  struct stat st {};
  if (::stat(entry.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  // What file_size says of anything but a file, so such an entry fails as it always did.
  if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_supported);
    return std::nullopt;
  }
  ec.clear();
  return Stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
               static_cast<std::uintmax_t>(st.st_size)};
}

// One lock per key while any fetch of it runs, so two fetches never share temporary files.
class KeyLocks {
 public:
  class Held {
   public:
    Held(KeyLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
      std::shared_ptr<std::mutex> m;
      {
        std::lock_guard lock(owner_.mutex_);
        auto& slot = owner_.locks_[key_];
        if (!slot.first) slot.first = std::make_shared<std::mutex>();
        ++slot.second;
        m = slot.first;
      }
      lock_ = std::unique_lock(*m);
      mutex_ = std::move(m);
    }
    ~Held() {
      lock_.unlock();
      std::lock_guard lock(owner_.mutex_);
      if (auto it = owner_.locks_.find(key_);
          it != owner_.locks_.end() && --it->second.second == 0) {
        owner_.locks_.erase(it);
      }
    }

   private:
    KeyLocks& owner_;
    std::string key_;
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> lock_;
  };

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::shared_ptr<std::mutex>, int>> locks_;
};

std::shared_mutex& use_mutex() {
  static std::shared_mutex m;
  return m;
}
thread_local int held_depth = 0;

KeyLocks& key_locks() {
  static KeyLocks locks;
  return locks;
}

Error cache_io(std::string details) {
  return error::variants::ModsCacheIo{.details = std::move(details)};
}

// Download errors in the cache's own terms.
Error translate(Error e, std::string_view key) {
  if (const auto* n = e.get<error::variants::Network>()) {
    return error::variants::ModsNetwork{
        .url = n->url, .failure = n->failure, .details = n->details};
  }
  if (const auto* m = e.get<error::variants::HashMismatch>()) {
    return error::variants::ModsSha1Mismatch{.expected = std::string(key), .got = m->got};
  }
  if (const auto* io = e.get<error::variants::Io>()) return cache_io(io->path + ": " + io->details);
  return e;
}

}  // namespace

fs::path mod_cache_dir(const fs::path& data_root) { return data_root / "mod-cache"; }

fs::path mod_cache_path(const fs::path& data_root, std::string_view sha1) {
  return mod_cache_dir(data_root) / (std::string(sha1) + ".jar");
}

bool is_cache_key(std::string_view key) {
  if (key.size() != 40) return false;
  for (char c : key) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::uint64_t whole_bytes(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

JarCacheHold::JarCacheHold() {
  if (held_depth++ == 0) use_mutex().lock_shared();
}
JarCacheHold::~JarCacheHold() {
  if (--held_depth == 0) use_mutex().unlock_shared();
}

JarCacheExclusive::JarCacheExclusive() { use_mutex().lock(); }
JarCacheExclusive::~JarCacheExclusive() { use_mutex().unlock(); }

void forget_verified_entries() {
  std::lock_guard lock(stamps_mutex());
  verified_stamps().clear();
}

Result<bool> verify_cached(const fs::path& data_root, std::string_view key) {
  const auto entry = mod_cache_path(data_root, key);
  std::error_code ec;
  const auto found = stamp_of(entry, ec);
  if (!found) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    return error::fail(cache_io(ec.message()));
  }
  const Stamp stamp = *found;
  {
    std::lock_guard lock(stamps_mutex());
    if (auto it = verified_stamps().find(entry.native());
        it != verified_stamps().end() && it->second == stamp)
      return true;
  }

  auto sha1 = file_sha1(entry);
  if (!sha1) {
    const auto* io = sha1.error().get<error::variants::Io>();
    return error::fail(cache_io(io ? io->details : sha1.error().message()));
  }
  if (*sha1 == util::ascii_lower(key)) {
    std::lock_guard lock(stamps_mutex());
    verified_stamps()[entry.native()] = stamp;
    return true;
  }
  {
    std::lock_guard lock(stamps_mutex());
    verified_stamps().erase(entry.native());
  }
  if (!fs::remove(entry, ec))
    return error::fail(cache_io(ec ? ec.message() : "the damaged entry vanished"));
  return false;
}

Result<CacheEntry> fetch_to_cache(const fs::path& data_root, std::string_view url,
                                  std::string_view sha1, std::string_view label, double size,
                                  const CacheProgress& progress) {
  // Anything but a plain SHA-1 could name a path outside the cache.
  if (!is_cache_key(sha1)) return error::fail(error::variants::ModsSha1Unavailable{});
  JarCacheHold in_use;
  KeyLocks::Held held(key_locks(), util::ascii_lower(sha1));

  auto hit = verify_cached(data_root, sha1);
  if (!hit) return error::fail(std::move(hit.error()));
  const auto entry = mod_cache_path(data_root, sha1);
  if (*hit) return CacheEntry{entry, Fetched::Cached};

  // download_to_file writes a part file of its own (process id and sequence in its name) and
  // renames it over the entry only once the digest matched, so another process fetching the same
  // key never sees this one's partial file, and whichever rename lands last leaves a whole entry.
  ProgressSink ticks = [&progress](const DownloadProgress& p) {
    if (!progress) return;
    progress(CacheTick::Downloading, whole_bytes(p.bytes_done),
             p.bytes_total ? std::optional(whole_bytes(*p.bytes_total)) : std::nullopt);
  };
  auto downloaded =
      download_to_file(url, entry, {DigestKind::Sha1, std::string(sha1)}, label, ticks);
  if (!downloaded) return error::fail(translate(std::move(downloaded.error()), sha1));
  if (progress) progress(CacheTick::Verifying, whole_bytes(size), whole_bytes(size));

  std::error_code ec;
  // The download was hashed on its way in: the next hit test need not read it again.
  if (const auto stamp = stamp_of(entry, ec)) {
    std::lock_guard lock(stamps_mutex());
    verified_stamps()[entry.native()] = *stamp;
  }
  return CacheEntry{entry, Fetched::Downloaded};
}

}  // namespace quarnel::network
