#pragma once

#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"

namespace quarnel::screenshots {

// A crop rectangle in fractions of the picture, so it maps onto the full-size screenshot
// whatever the size of the preview it was drawn on. Values outside 0..1 are clamped when
// applied, never refused here.
struct CropFrac {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  friend bool operator==(const CropFrac&, const CropFrac&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::screenshots", "CropFrac",
      " Crop rectangle as fractions (0..1) of the image. Resolution-independent, so it maps\n"
      " onto the full-size screenshot whatever the size of the preview the user drew it on."};
  static constexpr auto kFields =
      std::tuple(ipc::field("x", &CropFrac::x).doc(" Left edge, as a fraction of the width."),
                 ipc::field("y", &CropFrac::y).doc(" Top edge, as a fraction of the height."),
                 ipc::field("w", &CropFrac::w).doc(" Width, as a fraction of the width."),
                 ipc::field("h", &CropFrac::h).doc(" Height, as a fraction of the height."));
};

}  // namespace quarnel::screenshots

namespace quarnel::ipc {
// Also read from an array of the four numbers in field order.
}  // namespace quarnel::ipc
