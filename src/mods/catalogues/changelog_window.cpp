/*
 * Works out which slice of a newest-first build list an update's changelog covers, and filters
 * gallery images by the start of their address.
 */
#include "mods/catalogues/changelog_window.hpp"

namespace quarnel::mods {

std::optional<std::uint32_t> ChangelogWindow::truncated() const {
  if (total <= kChangelogCap) return std::nullopt;
  // Clamped before the cast, since a larger count would otherwise wrap to a small number.
  return static_cast<std::uint32_t>(std::min<std::size_t>(total, UINT32_MAX));
}

ChangelogWindow changelog_window(std::span<const std::string> ids, std::string_view target_id,
                                 const std::optional<std::string>& base_id) {
  const auto target = std::find(ids.begin(), ids.end(), target_id);
  if (target == ids.end()) return {};
  const auto t = static_cast<std::size_t>(target - ids.begin());
  std::size_t end = t + 1;
  if (base_id) {
    const auto base = std::find(ids.begin(), ids.end(), *base_id);
    if (base != ids.end() && static_cast<std::size_t>(base - ids.begin()) > t)
      end = static_cast<std::size_t>(base - ids.begin());
  }
  // For ids a, b, c, d with target b and base d, t is 1 and end is 3, so total is 2 and the window
  // shows b and c.
  const std::size_t total = end - t;
  return ChangelogWindow{.start = t, .shown = std::min(total, kChangelogCap), .total = total};
}

bool is_https_image(std::string_view url) { return url.starts_with("https://"); }

std::vector<GalleryImage> keep_https_images(std::vector<GalleryImage> images) {
  std::erase_if(images, [](const GalleryImage& image) { return !is_https_image(image.url); });
  return images;
}

}  // namespace quarnel::mods
