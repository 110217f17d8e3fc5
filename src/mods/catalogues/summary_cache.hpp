#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/search.hpp"

// Project summaries on disk (<data root>/mods-cache/summaries.json), shared by every caller,
// so that lists of installed content fetch only missing or stale summaries, in one batch.
namespace quarnel::mods {

using SummaryTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct StoredEntry {
  std::string fetched_at;  // RFC 3339, UTC, "+00:00"
  ModSummary summary;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::summary_cache", "StoredEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("fetched_at", &StoredEntry::fetched_at),
                                             ipc::field("summary", &StoredEntry::summary));
};

struct SummaryCacheFile {
  std::vector<StoredEntry> entries;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::summary_cache", "CacheFile"};
  static constexpr auto kFields = std::tuple(ipc::field("entries", &SummaryCacheFile::entries));
};

// Keyed by the summary's own source and project id; ordered as the file is written.
using SummaryMap = std::map<std::pair<ModSource, std::string>, StoredEntry>;

// "2026-10-08T12:34:56.123456700+00:00": a fraction only when there is one, with 3, 6 or 9
// digits.
std::string rfc3339_utc(SummaryTime at);
// Any RFC 3339 date-time ("Z" or an offset); none when the text is not one.
std::optional<SummaryTime> parse_rfc3339(std::string_view text);

// A missing, unreadable or malformed file is an empty cache; nothing is logged.
SummaryMap load_summary_cache(const std::filesystem::path& file);
// The whole file, indented, through the record writer.
Result<void> save_summary_cache(const std::filesystem::path& file, const SummaryMap& map);

struct SummaryNeeds {
  bool loaders = false;
  bool library = false;
};

bool summary_needs_fetch(const SummaryMap& map, ModSource source, const std::string& project_id,
                         SummaryTime now, std::uint32_t ttl_days, SummaryNeeds needs);

// The summary of each id the cache holds once missing and stale ones were fetched in one
// batch, in the order asked (an id asked twice is answered twice). Never fails: a failed batch
// or save is logged and the answer comes from what the file holds.
std::vector<ModSummary> summaries_cached(const std::filesystem::path& file, std::uint32_t ttl_days,
                                         ModPlatform& platform, std::span<const std::string> ids,
                                         SummaryNeeds needs,
                                         SummaryTime now = std::chrono::time_point_cast<
                                             std::chrono::nanoseconds>(std::chrono::system_clock::now()));

// What the file holds for the ids, fresh or not, without asking anyone.
std::vector<ModSummary> read_cached_summaries(const std::filesystem::path& file, ModSource source,
                                              std::span<const std::string> ids);

}  // namespace quarnel::mods
