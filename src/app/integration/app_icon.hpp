#pragma once

#include <cstdint>
#include <span>

// The program's own mark (a white Q on a rounded blue square), drawn from its shapes at build
// time. Every image is straight RGBA, row-major, 4 bytes a pixel.
namespace quarnel::app {

inline constexpr int kDefaultIconSize = 32;
inline constexpr int kWindowIconSize = 24;

// 32 x 32: the icon of every window that sets none of its own, and of the tray.
std::span<const std::uint8_t> default_window_icon();
// 24 x 24: the one start-up gives the main window.
std::span<const std::uint8_t> window_icon();

}  // namespace quarnel::app
