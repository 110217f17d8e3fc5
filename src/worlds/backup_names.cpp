/*
 * Turns a time into the stamp used in file names, picks a free name built on such a stamp, and
 * reads the time back from a name. The stamp has hyphens where the parser wants colons, so reading
 * a name first strips the extension, counter and prefix, then restores two colons and parses
 * strictly. Apart from lookups in the file system while a name is chosen, everything here works on
 * its arguments and shares no state.
 */
#include "worlds/backup_names.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>


namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kPreRestore = "pre-restore-";

// True for an empty string too, which is why a name ending in a bare dot before ".zip" loses that
// dot as if it were a counter.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads 1 to `max` digits at `at` into `out`, advancing `at`.
bool read_number(std::string_view s, std::size_t& at, std::size_t max, int& out) {
  std::size_t n = 0;
  out = 0;
  // The digit limit also keeps `out` from overflowing: callers ask for at most 4, so it stays
  // below 10000.
  while (at < s.size() && n < max && s[at] >= '0' && s[at] <= '9') {
    out = out * 10 + (s[at] - '0');
    ++at;
    ++n;
  }
  return n > 0;
}

bool expect(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the counted year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives era
  // -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
  // 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DDTHH:MM:SS" exactly, as UTC milliseconds.
std::optional<double> parse_utc(std::string_view s) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_number(s, at, 4, year) || !expect(s, at, '-') || !read_number(s, at, 2, month) ||
      !expect(s, at, '-') || !read_number(s, at, 2, day) || !expect(s, at, 'T') ||
      !read_number(s, at, 2, hour) || !expect(s, at, ':') || !read_number(s, at, 2, minute) ||
      !expect(s, at, ':') || !read_number(s, at, 2, second) || at != s.size()) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<double>(secs) * 1000.0;
}

}  // namespace

std::string backup_stamp(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &utc);
  return std::string(buf, n);
}

Result<fs::path> unique_stamped_path(const fs::path& folder, std::string_view stem, std::string_view ext,
                                     const std::function<bool(const fs::path&)>& claim) {
  // Number 1 is the bare stem, so the first suffix seen is ".2".
  for (int i = 1; i <= 99; ++i) {
    const std::string name = i == 1 ? fmt::format("{}{}", stem, ext) : fmt::format("{}.{}{}", stem, i, ext);
    fs::path path = folder / name;
    // Anything there, a dangling link included, or a check that fails takes the name.
    struct stat st {};
    // Only ENOENT proves the name free, and `claim` runs only on such names. Without a `claim`
    // nothing reserves the result, so the caller must create the file before asking again.
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) continue;
    if (claim && !claim(path)) continue;
    return path;
  }
  return error::fail(v::WorldNameUnresolvable{.folder_name = std::string(stem)});
}

std::optional<double> parse_timestamp_from_filename(std::string_view name) {
  if (!name.ends_with(".zip")) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 4);
  // Cuts one counter at most: "<stamp>.2.3" keeps ".2" and then fails to parse.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && all_digits(stem.substr(dot + 1))) {
    stem = stem.substr(0, dot);
  }
  if (stem.size() < 12) return std::nullopt;
  if (stem.starts_with(kPreRestore)) stem.remove_prefix(kPreRestore.size());
  // A full stamp is 19 bytes, 10 of date, the T and 8 of time, so the fixed offsets below stay in
  // range.
  if (stem.size() < 19) return std::nullopt;
  // A date cut inside a multi-byte character is no date.
  if ((static_cast<unsigned char>(stem[10]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view rest = stem.substr(10);
  while (rest.starts_with('T')) rest.remove_prefix(1);
  std::string time(rest);
  // Only the first two hyphens change, so "10-20-30" becomes "10:20:30" and a further hyphen makes
  // the parse fail.
  for (int replaced = 0, i = 0; replaced < 2 && i < static_cast<int>(time.size()); ++i) {
    if (time[i] == '-') {
      time[i] = ':';
      ++replaced;
    }
  }
  return parse_utc(fmt::format("{}T{}", stem.substr(0, 10), time));
}

}  // namespace quarnel::worlds
