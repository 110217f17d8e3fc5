#include "accounts/microsoft/logo.hpp"

#include <cmath>

#include "accounts/png.hpp"

namespace quarnel::accounts::microsoft {

// A white ring with a tail (a Q) on a rounded violet square, drawn from its shapes.
const std::string& logo_png() {
  static const std::string png = [] {
    constexpr int kSize = 128;
    std::string pixels(kSize * kSize * 4, '\0');
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const double cx = std::max(0.0, std::max(20.0 - x, x - 107.0));
        const double cy = std::max(0.0, std::max(20.0 - y, y - 107.0));
        const bool inside = cx * cx + cy * cy <= 20.0 * 20.0;
        const double r = std::hypot(x - 62.0, y - 60.0);
        const bool ring = r >= 26 && r <= 38;
        const bool tail = std::abs((x - 80.0) - (y - 78.0)) <= 7 && x >= 74 && x <= 100;
        char* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
        if (!inside) continue;
        const bool white = ring || tail;
        p[0] = static_cast<char>(white ? 255 : 0x9b);
        p[1] = static_cast<char>(white ? 255 : 0x8c);
        p[2] = static_cast<char>(white ? 255 : 0xff);
        p[3] = static_cast<char>(255);
      }
    }
    return encode_png_rgba(kSize, kSize, pixels);
  }();
  return png;
}

}  // namespace quarnel::accounts::microsoft
