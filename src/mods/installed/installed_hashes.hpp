#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// The SHA-1 of installed jars, remembered twice: in memory by full path for the life of the
// process, and per instance in <instance>/quarnel/jar-hashes.json by file name, so that neither a
// second listing nor a restart reads an unchanged jar again.
namespace quarnel::mods {

// A file's last-write time (nanoseconds, as stat reports it) and size.
struct JarStamp {
  std::int64_t mtime_secs = 0;
  std::int64_t mtime_nanos = 0;
  std::uint64_t size = 0;
  bool operator==(const JarStamp&) const = default;
};

// Following links, or of the entry itself; none when stat fails or it is not a regular file.
std::optional<JarStamp> regular_file_stamp(const std::filesystem::path& path, bool follow_links);

// The memo entry for a jar just placed, so the next listing need not read it.
void remember_jar_sha1(const std::filesystem::path& path, std::string_view sha1);

// The SHA-1 of <mods>/<filename>, else of <mods>/<filename>.disabled (links followed); none when
// neither is a regular file, or the first one found cannot be read (logged).
std::optional<std::string> installed_jar_sha1(const std::filesystem::path& mods_dir,
                                              std::string_view filename);

// Drops the in-memory memo, as a restart would (tests and benchmarks).
void forget_jar_sha1s();

// How many jars were read for hashing in this process (tests and benchmarks count them).
std::uint64_t jar_hash_reads();

struct HashStamp {
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t size = 0;
  std::string sha1;

  friend bool operator==(const HashStamp&, const HashStamp&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::hash_cache", "Stamp"};
  static constexpr auto kFields = std::tuple(
      ipc::field("mtime_secs", &HashStamp::mtime_secs),
      ipc::field("mtime_nanos", &HashStamp::mtime_nanos), ipc::field("size", &HashStamp::size),
      ipc::field("sha1", &HashStamp::sha1));
};

struct HashMemo {
  std::uint32_t version = 1;
  std::map<std::string, HashStamp> entries;

  friend bool operator==(const HashMemo&, const HashMemo&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::hash_cache", "HashMemo"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &HashMemo::version).defaulted(),
                 ipc::field("entries", &HashMemo::entries).defaulted());

  std::optional<std::string> get(const std::string& name, const JarStamp& stamp) const;
  void insert(const std::string& name, const JarStamp& stamp, std::string_view sha1);
};

std::filesystem::path hash_memo_path(const std::filesystem::path& instance_dir);
// Missing, unreadable, unparsable or of another version: empty, silently.
HashMemo load_hash_memo(const std::filesystem::path& instance_dir);
HashMemo parse_hash_memo(std::string_view text);
// Writes `fresh` only when it differs from `prior`; a failure is one log line.
void save_hash_memo(const std::filesystem::path& instance_dir, const HashMemo& prior,
                    const HashMemo& fresh);

// One jar of a listing: the process memo, then (behind the jar's gate) the prior file memo, then
// a streamed read. A read failure is ModsInstancePath for the jar.
Result<std::string> memoized_jar_sha1(const std::filesystem::path& path, const JarStamp& stamp,
                                      const HashMemo& prior, const std::string& listed_name);

}  // namespace quarnel::mods
