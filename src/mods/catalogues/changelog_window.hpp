#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/catalogues/changelog.hpp"
#include "mods/catalogues/search.hpp"

namespace quarnel::mods {

inline constexpr std::size_t kChangelogCap = 20;

// The builds of an update's changelog, as positions in a newest-first list: from the target
// down to just before the base, at most the cap of them.
struct ChangelogWindow {
  std::size_t start = 0;
  std::size_t shown = 0;  // 0 when the target is not listed
  std::size_t total = 0;

  // The window's total when it held more than the cap.
  std::optional<std::uint32_t> truncated() const;
};

// `ids` newest first. Without a base, with a base not listed, or with a base at or before the
// target, the window holds the target alone.
ChangelogWindow changelog_window(std::span<const std::string> ids, std::string_view target_id,
                                 const std::optional<std::string>& base_id);

// Newest first by the publication texts compared byte by byte; undated builds after the dated
// ones; equal ones keep their order.
template <class T, class DateOf>
void sort_newest_first(std::vector<T>& builds, DateOf date_of) {
  std::stable_sort(builds.begin(), builds.end(), [&](const T& a, const T& b) {
    const std::optional<std::string>& da = date_of(a);
    const std::optional<std::string>& db = date_of(b);
    if (!da || !db) return da.has_value() && !db.has_value();
    return *da > *db;
  });
}

// Only images whose address starts with "https://" (exact bytes) reach the front end.
bool is_https_image(std::string_view url);
std::vector<GalleryImage> keep_https_images(std::vector<GalleryImage> images);

}  // namespace quarnel::mods
