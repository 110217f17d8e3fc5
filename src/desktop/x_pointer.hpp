#pragma once
// The pointer of the window's X display, moved and pressed through XTest as a hand would; the
// X headers stay in their own file, away from names they would redefine.
namespace quarnel::desktop::testing {
void move_pointer(int x, int y);
void press_button(bool down);
}  // namespace quarnel::desktop::testing
