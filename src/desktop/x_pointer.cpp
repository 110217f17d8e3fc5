/*
 * Sends synthetic pointer motion and presses of button 1 to GDK's default display, which must be
 * an X11 one.
 */
#include "desktop/x_pointer.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quarnel::desktop::testing {
namespace {
Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
}  // namespace

void move_pointer(int x, int y) {
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  // Xlib buffers requests; without the flush the event could stay in the client.
  XFlush(display());
}

void press_button(bool down) {
  XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
  XFlush(display());
}
}  // namespace quarnel::desktop::testing
