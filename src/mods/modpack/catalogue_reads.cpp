/*
 * Holds the small checks and conversions that pack catalogues share: ids, loader names, times,
 * install paths, addresses and the stored key. The functions keep no state here and report a
 * refusal through their return value.
 */
#include "mods/modpack/catalogue_reads.hpp"

#include <fmt/format.h>

#include <chrono>

#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/catalogues/platform.hpp"
#include "network/allowlist.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

bool is_usable_path_id(std::string_view id) {
  // An empty id gives npos just as a dots-only one does, while ".a" passes because of its letter.
  return id.find_first_not_of('.') != std::string_view::npos;
}

std::optional<instances::LoaderKind> pack_loader_of(std::string_view name) {
  auto kind = loader_kind_of_catalogue_name(name);
  // An unknown name arrives as an empty optional, which does not equal Vanilla and so is returned
  // as it is.
  if (kind == instances::LoaderKind::Vanilla) return std::nullopt;
  return kind;
}

std::string unix_seconds_rfc3339(std::int64_t seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59
  // Checked before the date arithmetic, so the year printed below fits four digits without a sign.
  if (seconds < kFirst || seconds > kLast) return {};
  const sys_seconds at{std::chrono::seconds(seconds)};
  // Rounds down rather than towards zero. For -1 the day is 1969-12-31 and the rest is 23:59:59,
  // where truncation would leave a negative time of day.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

bool is_unsafe_install_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/' ||
      (path.size() > 1 && path[1] == ':'))
    return true;
  // Walks the components: "./a" and "a/../b" are refused, while "a/./b", "a//b" and "..a" pass.
  bool first = true;
  while (true) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == ".." || (first && part == ".")) return true;
    if (!part.empty()) first = false;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

bool is_web_address(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

std::optional<std::string> stored_curseforge_key() {
  const auto keys = curseforge_key_source();
  return keys.current ? keys.current() : std::nullopt;
}

bool is_allowed_download(const std::string& url) {
  // An address from which no host can be read is refused before the allow list is asked.
  const auto host = network::url_host(url);
  return host && network::is_host_allowed(*host);
}

bool is_blank(std::string_view text) { return util::trim_white_space(text).empty(); }

}  // namespace quarnel::mods::modpack
