/*
 * Draws the program's mark at compile time into two constant RGBA arrays and hands out views of
 * them. mark_at decides the colour of a single point, render_mark averages such points into
 * pixels, and the accessors return spans over static data that stay valid for the whole run.
 */
#include "app/integration/app_icon.hpp"

#include <array>

namespace quarnel::app {
namespace {

struct Sample {
  bool inside = false;
  int r = 0, g = 0, b = 0;
};

// The mark at one point; u and v run from -0.5 to 0.5 across the image. The same shapes as the
// front end's favicon and logo (frontend/web/scripts/make-icons.mjs).
constexpr Sample mark_at(double u, double v) {
  const double au = u < 0 ? -u : u;
  const double av = v < 0 ? -v : v;
  const double cu = au > 0.3 ? au - 0.3 : 0;
  const double cv = av > 0.3 ? av - 0.3 : 0;
  // A square of half-width 0.46 with corners of radius 0.16 around (0.3, 0.3). At (0.45, 0.45) the
  // corner distance squared is 0.045, above 0.0256, so the point is outside; (0.45, 0) is inside.
  if ((au > av ? au : av) >= 0.46 || cu * cu + cv * cv >= 0.16 * 0.16) return {};
  const double r2 = u * u + v * v;
  const bool ring = r2 > 0.17 * 0.17 && r2 < 0.29 * 0.29;
  const double d = u - v;
  const bool tail = u > 0.08 && v > 0.08 && u < 0.3 && v < 0.3 && d < 0.06 && d > -0.06;
  if (ring || tail) return {true, 242, 244, 248};
  const double t = (u + v + 1) / 2;
  return {true, static_cast<int>(61 - 41 * t + 0.5), static_cast<int>(118 - 28 * t + 0.5), 255};
}

// Each pixel averages 4 x 4 samples, so the edges are smooth at small sizes.
template <int N>
constexpr std::array<std::uint8_t, N * N * 4> render_mark() {
  constexpr int kSub = 4;
  std::array<std::uint8_t, N * N * 4> out{};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double u = (x + (sx + 0.5) / kSub) / N - 0.5;
          const double v = (y + (sy + 0.5) / kSub) / N - 0.5;
          const Sample s = mark_at(u, v);
          // Samples outside add no colour, so edges fade through alpha instead of darkening.
          if (!s.inside) continue;
          ++covered;
          r += s.r;
          g += s.g;
          b += s.b;
        }
      }
      const std::size_t at = static_cast<std::size_t>(y * N + x) * 4;
      // Leaves the pixel fully transparent and avoids dividing by zero below.
      if (covered == 0) continue;
      out[at] = static_cast<std::uint8_t>((r + covered / 2) / covered);
      out[at + 1] = static_cast<std::uint8_t>((g + covered / 2) / covered);
      out[at + 2] = static_cast<std::uint8_t>((b + covered / 2) / covered);
      // Rounded coverage: 8 of 16 samples give (2040 + 8) / 16 = 128.
      out[at + 3] = static_cast<std::uint8_t>((255 * covered + kSub * kSub / 2) / (kSub * kSub));
    }
  }
  return out;
}

constexpr auto kDefaultIcon = render_mark<kDefaultIconSize>();
constexpr auto kWindowIcon = render_mark<kWindowIconSize>();
static_assert(kDefaultIcon.size() == 4096 && kWindowIcon.size() == 2304);

}  // namespace

std::span<const std::uint8_t> default_window_icon() { return kDefaultIcon; }
std::span<const std::uint8_t> window_icon() { return kWindowIcon; }

}  // namespace quarnel::app
