/*
 * Finds a jar's SHA-1 while reading its bytes as rarely as possible. A lookup tries a process-wide
 * map keyed by full path, then, for listings, the instance's file memo, and only then reads the
 * jar; a remembered hash counts only while the file's stamp equals the one stored with it. One
 * mutex guards the map and is held just for a lookup or a store, while hashing runs under a gate
 * per path, so different jars can be hashed side by side. A listing loads the prior file memo,
 * fills a fresh one and saves that at the end.
 */
#include "mods/installed/installed_hashes.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/store.hpp"
#include "util/ascii.hpp"
#include "util/record_writer.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

struct MemoEntry {
  JarStamp stamp;
  std::string sha1;
};

std::mutex& memo_mutex() {
  static std::mutex m;
  return m;
}
// Keyed by the path's own text: comparing paths part by part made every lookup of a growing
// memo cost more than the stat it saves.
std::unordered_map<std::string, MemoEntry>& memo() {
  static std::unordered_map<std::string, MemoEntry> entries;
  return entries;
}

// A stamp that differs is a plain miss. The outdated entry stays until memo_put overwrites it
// under the same path.
std::optional<std::string> memo_get(const fs::path& path, const JarStamp& stamp) {
  std::lock_guard lock(memo_mutex());
  const auto it = memo().find(path.native());
  if (it == memo().end() || !(it->second.stamp == stamp)) return std::nullopt;
  return it->second.sha1;
}

void memo_put(const fs::path& path, const JarStamp& stamp, std::string sha1) {
  std::lock_guard lock(memo_mutex());
  memo()[path.native()] = MemoEntry{stamp, std::move(sha1)};
}

// One gate per path: two tasks never hash the same jar at once.
std::shared_ptr<std::mutex> gate_for(const fs::path& path) {
  static std::mutex table_mutex;
  // Gates stay in the table for the life of the process, so a task that arrives late for a path
  // still meets the mutex that earlier ones hold.
  static std::unordered_map<std::string, std::shared_ptr<std::mutex>> gates;
  std::lock_guard lock(table_mutex);
  auto& slot = gates[path.native()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

std::atomic<std::uint64_t> reads{0};

// The counter goes up before the read is tried, so failed reads count too. A hash result that
// holds no value is reported as a missing file.
tl::expected<std::string, std::error_code> hash_jar(const fs::path& path) {
  reads.fetch_add(1);
  if (const auto fault = injected_fault("read", path)) return tl::unexpected(fault);
  auto sha = sha1_file(path);
  if (!sha) return tl::unexpected(sha.error());
  if (!*sha) return tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  return std::move(**sha);
}

}  // namespace

// Without following links, lstat reports a link as a link, so the regular-file test turns it away
// whatever it points to.
std::optional<JarStamp> regular_file_stamp(const fs::path& path, bool follow_links) {
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return JarStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                  static_cast<std::uint64_t>(st.st_size)};
}

void remember_jar_sha1(const fs::path& path, std::string_view sha1) {
  const auto stamp = regular_file_stamp(path, true);
  if (!stamp) return;
  memo_put(path, *stamp, util::ascii_lower(sha1));
}

std::uint64_t jar_hash_reads() { return reads.load(); }

void forget_jar_sha1s() {
  std::lock_guard lock(memo_mutex());
  memo().clear();
}

std::optional<std::string> installed_jar_sha1(const fs::path& mods_dir, std::string_view filename) {
  // A folder or missing file under the plain name does not end the search: with a folder "b.jar"
  // and a file "b.jar.disabled", the second is hashed.
  for (const std::string& name : {std::string(filename), std::string(filename) + ".disabled"}) {
    const fs::path path = mods_dir / name;
    const auto stamp = regular_file_stamp(path, true);
    if (!stamp) continue;
    if (auto hit = memo_get(path, *stamp)) return hit;
    const auto gate = gate_for(path);
    std::lock_guard held(*gate);
    // Asked again behind the gate, because another task may have hashed this jar while this one
    // waited.
    if (auto hit = memo_get(path, *stamp)) return hit;
    auto sha = hash_jar(path);
    if (!sha) {
      const Error e = v::ModsInstancePath{.path = path.string(), .details = sha.error().message()};
      diag::write(fmt::format("[mods] on-disk sha1 for {} failed: {}", path.string(), e.message()));
      return std::nullopt;
    }
    // Stored with the stamp taken before the read: if the jar changed meanwhile, its new stamp
    // misses this entry and the jar is hashed again.
    memo_put(path, *stamp, *sha);
    return *sha;
  }
  return std::nullopt;
}

std::optional<std::string> HashMemo::get(const std::string& name, const JarStamp& stamp) const {
  // The file memo keeps seconds unsigned, so a jar dated before 1970 is neither stored nor found
  // there; only the process memo can spare reading it.
  if (stamp.mtime_secs < 0) return std::nullopt;
  const auto it = entries.find(name);
  if (it == entries.end()) return std::nullopt;
  const auto& e = it->second;
  if (e.mtime_secs != static_cast<std::uint64_t>(stamp.mtime_secs) ||
      e.mtime_nanos != static_cast<std::uint32_t>(stamp.mtime_nanos) || e.size != stamp.size)
    return std::nullopt;
  return e.sha1;
}

void HashMemo::insert(const std::string& name, const JarStamp& stamp, std::string_view sha1) {
  if (stamp.mtime_secs < 0) return;
  entries[name] = HashStamp{static_cast<std::uint64_t>(stamp.mtime_secs),
                            static_cast<std::uint32_t>(stamp.mtime_nanos), stamp.size,
                            util::ascii_lower(sha1)};
}

fs::path hash_memo_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / "jar-hashes.json";
}

HashMemo parse_hash_memo(std::string_view text) {
  auto memo = ipc::read_record<HashMemo>(text, "jar-hashes.json");
  if (!memo || memo->version != 1) return HashMemo{};
  return std::move(*memo);
}

HashMemo load_hash_memo(const fs::path& instance_dir) {
  std::string text;
  if (util::read_file_bytes(hash_memo_path(instance_dir), text)) return HashMemo{};
  return parse_hash_memo(text);
}

void save_hash_memo(const fs::path& instance_dir, const HashMemo& prior, const HashMemo& fresh) {
  // Equal entries mean no write at all, so listing an unchanged folder leaves the memo file
  // untouched.
  if (prior.entries == fresh.entries) return;
  const fs::path file = hash_memo_path(instance_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string failure;
  // Each step runs only if the one before it succeeded, and the first failure supplies the text to
  // log. Nothing is returned, as a lost memo costs only another read of the jars.
  if (ec) {
    failure = ec.message();
  } else if (auto text = ipc::record_file_text(fresh, file.string()); !text) {
    failure = text.error().message();
  } else if (const auto written = util::replace_file(file, *text)) {
    failure = written.message();
  }
  if (!failure.empty())
    diag::write(fmt::format("mods: hash memo save failed ({}): {}", file.string(), failure));
}

Result<std::string> memoized_jar_sha1(const fs::path& path, const JarStamp& stamp,
                                      const HashMemo& prior, const std::string& listed_name) {
  if (auto hit = memo_get(path, stamp)) return std::move(*hit);
  const auto gate = gate_for(path);
  std::lock_guard held(*gate);
  if (auto hit = memo_get(path, stamp)) return std::move(*hit);
  std::string sha1;
  // `listed_name` is the name on disk, with ".disabled" if present, so a jar just switched off
  // misses here and is read again. A hit is copied into the process memo below.
  if (auto known = prior.get(listed_name, stamp)) {
    sha1 = std::move(*known);
  } else {
    auto hashed = hash_jar(path);
    if (!hashed)
      return error::fail(v::ModsInstancePath{.path = path.string(), .details = hashed.error().message()});
    sha1 = std::move(*hashed);
  }
  memo_put(path, stamp, sha1);
  return sha1;
}

}  // namespace quarnel::mods
