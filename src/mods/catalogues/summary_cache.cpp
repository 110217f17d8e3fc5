/*
 * Keeps project summaries in one file and answers lookups from it, asking the catalogue only for
 * what is absent, too old or lacks a needed field. summaries_cached reads the file under a
 * process-wide mutex and returns at once when nothing needs a fetch. Otherwise it releases the
 * mutex for the batch request, takes it again, reloads the file, merges the new summaries, saves
 * and answers from the merged map. Fetch times travel as RFC 3339 text, written by rfc3339_utc and
 * read back by parse_rfc3339 when an entry's age is judged.
 */
#include "mods/catalogues/summary_cache.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <unordered_map>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "util/record_writer.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Guards each read and rewrite of the file made by summaries_cached and read_cached_summaries.
// load_summary_cache and save_summary_cache do not take it themselves: summaries_cached calls them
// with it held, and locking a std::mutex twice on one thread is undefined.
std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

// For any other source an absent loaders or library field is no reason to fetch; if it were, an
// entry whose field stays empty would be asked for again on every call.
bool reports_project_fields(ModSource source) {
  return source == ModSource::Modrinth || source == ModSource::Curseforge;
}

// Reads exactly `count` decimal digits, with no sign or space allowed. A value coming back also
// proves that the text reaches at least to at + count, which parse_rfc3339 relies on when it
// indexes separators.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The file's entries, in file order; none when it is missing, unreadable or malformed. Where a
// value sits is not noted: a malformed file is only ever an empty cache.
std::vector<StoredEntry> read_entries(const fs::path& file) {
  std::string text;
  // This call and the codec read below give a result that tests true on failure, the reverse of
  // the parse between them.
  if (util::read_file_bytes(file, text)) return {};
  auto doc = util::parse_record_text(text, util::RepeatedKeys::Refuse, util::ValuePositions::Skip);
  if (!doc) return {};
  SummaryCacheFile record;
  if (ipc::Codec<SummaryCacheFile>::read(doc->root(), record)) return {};
  return std::move(record.entries);
}

// A null entry means the cache holds nothing for the project. A ttl_days of 0 turns ageing off, so
// that only absence or a needed field left empty leads to a fetch.
bool entry_needs_fetch(const StoredEntry* entry, ModSource source, SummaryTime now,
                       std::uint32_t ttl_days, SummaryNeeds needs) {
  if (!entry) return true;
  if (ttl_days > 0) {
    const auto fetched = parse_rfc3339(entry->fetched_at);
    // A stamp that cannot be read gives no age, so the entry counts as stale.
    if (!fetched) return true;
    // An entry exactly ttl_days old is already stale: with 7 days the limit is 604800 seconds. A
    // stamp later than `now`, as after the clock was set back, counts as fresh. The widening comes
    // before the multiplication because 50000 days make 4320000000 seconds, more than 32 bits
    // hold.
    if (*fetched <= now && now - *fetched >= seconds{std::int64_t{ttl_days} * 86400}) return true;
  }
  if (reports_project_fields(source)) {
    if (needs.loaders && !entry->summary.loaders) return true;
    if (needs.library && !entry->summary.library) return true;
  }
  return false;
}

// The answer straight from the file's entries when none of the ids needs a fetch: no map of the
// whole file is built, and each summary is moved out on its last use.
std::optional<std::vector<ModSummary>> answer_unfetched(std::vector<StoredEntry>& entries,
                                                        ModSource source,
                                                        std::span<const std::string> ids,
                                                        SummaryTime now, std::uint32_t ttl_days,
                                                        SummaryNeeds needs) {
  // As in the map the file is read into, a project given twice is its last entry.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The keys are views into the entries' own strings, so no summary may be moved out until the
    // last lookup is done. That is why one loop over the ids only picks and counts, and a second
    // one moves.
    if (entries[i].summary.source == source) index.insert_or_assign(entries[i].summary.project_id, i);
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> picks;
  picks.reserve(ids.size());
  std::vector<std::uint32_t> uses(entries.size(), 0);
  for (const auto& id : ids) {
    const auto it = index.find(id);
    const StoredEntry* entry = it == index.end() ? nullptr : &entries[it->second];
    // Nothing has been moved yet, so the caller can still build its map from the same entries.
    if (entry_needs_fetch(entry, source, now, ttl_days, needs)) return std::nullopt;
    picks.push_back(entry ? it->second : kNone);
    if (entry) ++uses[it->second];
  }
  std::vector<ModSummary> out;
  out.reserve(picks.size());
  for (const std::size_t pick : picks) {
    if (pick == kNone) continue;
    // For ids a, b, a the count of a starts at 2: its first use copies the summary and its second
    // moves it. Moving on the first would leave the second answer empty.
    if (--uses[pick] == 0) {
      out.push_back(std::move(entries[pick].summary));
    } else {
      out.push_back(entries[pick].summary);
    }
  }
  return out;
}

// Looks at no age: after a failed batch a stale summary is still given, while an id without an
// entry is left out, so the answer can be shorter than `ids`.
std::vector<ModSummary> answer_from(const SummaryMap& map, ModSource source,
                                    std::span<const std::string> ids) {
  std::vector<ModSummary> out;
  for (const auto& id : ids) {
    if (auto it = map.find({source, id}); it != map.end()) out.push_back(it->second.summary);
  }
  return out;
}

}  // namespace

std::string rfc3339_utc(SummaryTime at) {
  // floor, not a cast that truncates toward zero, keeps the time of day from going negative before
  // 1970: one second before the epoch becomes 1969-12-31 and 23:59:59.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> time{at - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                time.hours().count(), time.minutes().count(),
                                time.seconds().count());
  const auto nanos = time.subseconds().count();
  if (nanos != 0) {
    // Picks the shortest of the three widths that loses nothing: 500000000 gives ".500", 123456000
    // gives ".123456" and 123456700 gives ".123456700".
    if (nanos % 1000000 == 0) {
      out += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      out += fmt::format(".{:06}", nanos / 1000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<SummaryTime> parse_rfc3339(std::string_view text) {
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // These positions exist because the seconds were read from columns 17 and 18, so the text has at
  // least 19 characters.
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const year_month_day ymd{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                           std::chrono::day{static_cast<unsigned>(*day)}};
  // Second 60 is let through for leap seconds and rolls over in the sum below: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the ninth are consumed but dropped, without rounding. Shorter fractions are
      // scaled up afterwards, so ".5" is read as 5 and becomes 500000000.
      if (count < 9) nanos = nanos * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59)
      return std::nullopt;
    // The offset is subtracted to reach UTC: "-05:30" gives -330 minutes, so 12:00 local becomes
    // 17:30 UTC.
    offset_minutes = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const sys_seconds whole = sys_days{ymd} + hours{*hour} + minutes{*minute} + seconds{*second} -
                            minutes{offset_minutes};
  // Nanoseconds reach only about 292 years either side of 1970; a time beyond is no use here.
  constexpr std::int64_t kReach = 9'000'000'000;
  // Checked in whole seconds, before the conversion to nanoseconds could overflow. The limit lies
  // below the 9223372036 seconds that 64 bits of nanoseconds hold, which leaves room for the
  // fraction added last.
  if (whole.time_since_epoch().count() > kReach || whole.time_since_epoch().count() < -kReach)
    return std::nullopt;
  return SummaryTime{whole} + nanoseconds{nanos};
}

SummaryMap load_summary_cache(const fs::path& file) {
  SummaryMap map;
  for (auto& entry : read_entries(file)) {
    auto key = std::pair{entry.summary.source, entry.summary.project_id};
    // A later entry replaces an earlier one with the same source and id, the rule answer_unfetched
    // follows too. The key is a copy made beforehand, since the entry is moved here.
    map.insert_or_assign(std::move(key), std::move(entry));
  }
  return map;
}

// Writes the map it is given and merges nothing, so entries absent from the map vanish from the
// file. A caller must load, change and save under one hold of the mutex.
Result<void> save_summary_cache(const fs::path& file, const SummaryMap& map) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file.parent_path().string(), ec));
  util::OrderedJson entries = util::OrderedJson::array();
  for (const auto& [key, entry] : map) {
    util::OrderedJson one;
    ipc::Codec<StoredEntry>::write(one, entry);
    entries.push_back(std::move(one));
  }
  util::OrderedJson root = util::OrderedJson::object();
  root["entries"] = std::move(entries);
  auto text = util::record_text(root);
  if (!text) {
    return error::fail(error::variants::Io{.path = file.string(),
                                           .details = "serialize: " + std::move(text.error())});
  }
  if (const auto write = util::replace_file(file, *text))
    return error::fail(error::io_error(file.string(), write));
  return {};
}

bool summary_needs_fetch(const SummaryMap& map, ModSource source, const std::string& project_id,
                         SummaryTime now, std::uint32_t ttl_days, SummaryNeeds needs) {
  const auto it = map.find({source, project_id});
  return entry_needs_fetch(it == map.end() ? nullptr : &it->second, source, now, ttl_days, needs);
}

std::vector<ModSummary> summaries_cached(const fs::path& file, std::uint32_t ttl_days,
                                         ModPlatform& platform, std::span<const std::string> ids,
                                         SummaryNeeds needs, SummaryTime now) {
  if (ids.empty()) return {};
  const ModSource source = platform.source();
  std::vector<std::string> missing;
  {
    // Held for this block only, so a slow catalogue does not keep other callers from the file.
    std::lock_guard lock(cache_mutex());
    std::vector<StoredEntry> entries = read_entries(file);
    // Nothing to fetch: the file already holds the answer and is left as it is. Writing it
    // again, forced to disk, cost most of a listing's time.
    if (auto answer = answer_unfetched(entries, source, ids, now, ttl_days, needs)) return std::move(*answer);
    SummaryMap map;
    for (auto& entry : entries) {
      auto key = std::pair{entry.summary.source, entry.summary.project_id};
      map.insert_or_assign(std::move(key), std::move(entry));
    }
    for (const auto& id : ids) {
      if (summary_needs_fetch(map, source, id, now, ttl_days, needs)) missing.push_back(id);
    }
  }
  std::vector<ModSummary> fetched;
  if (!missing.empty()) {
    auto answer = platform.summaries(missing);
    if (answer) {
      fetched = std::move(*answer);
    } else {
      diag::write(fmt::format("[summary_cache] batch fetch failed for {}: {}",
                              source_log_name(source), answer.error().message()));
    }
  }
  std::lock_guard lock(cache_mutex());
  // Loaded afresh because another caller may have saved while the request ran; saving the earlier
  // map would throw those entries away.
  SummaryMap map = load_summary_cache(file);
  if (fetched.empty()) return answer_from(map, source, ids);  // a failed batch changes nothing
  // The whole batch carries the `now` the call began with, the same time its staleness was judged
  // by.
  const std::string stamp = rfc3339_utc(now);
  for (auto& summary : fetched) {
    auto key = std::pair{summary.source, summary.project_id};
    map.insert_or_assign(std::move(key), StoredEntry{stamp, std::move(summary)});
  }
  // A failed save is only logged. The answer comes from the merged map in memory, so it still
  // includes what was just fetched.
  if (auto saved = save_summary_cache(file, map); !saved) {
    diag::write(fmt::format("[summary_cache] save failed ({}): {}", file.string(),
                            saved.error().message()));
  }
  return answer_from(map, source, ids);
}

std::vector<ModSummary> read_cached_summaries(const fs::path& file, ModSource source,
                                              std::span<const std::string> ids) {
  if (ids.empty()) return {};
  std::lock_guard lock(cache_mutex());
  return answer_from(load_summary_cache(file), source, ids);
}

}  // namespace quarnel::mods
