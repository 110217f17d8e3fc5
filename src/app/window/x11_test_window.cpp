// A tiny X11 client for the game-window tests: x11_test_window <display> <show after ms|-1>
// <exit after ms>. With -1 it never opens a window.
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

// Exits with 2 for a wrong argument count and 3 when the display cannot be reached. The exit delay
// starts after the window is shown: 200 and 500 give about 700 ms in all.
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int show_after = std::atoi(argv[2]);
  const int exit_after = std::atoi(argv[3]);
  xcb_connection_t* conn = xcb_connect(argv[1], nullptr);
  if (xcb_connection_has_error(conn)) return 3;
  if (show_after >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(show_after));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // The 11 is the length of the name, and the 0 creates the atom if the server lacks it.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 11, "_NET_WM_PID"), nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    std::free(atom);
    // Mapped after the pid is set, so a visible window already carries it.
    xcb_map_window(conn, window);
    // Requests are buffered; without the flush the window could stay unseen through the sleep.
    xcb_flush(conn);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(exit_after));
  xcb_disconnect(conn);
  return 0;
}
