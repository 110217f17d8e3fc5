/*
 * Watches an X display until a given process owns a viewable window, ends, or runs out of time.
 * `wait_for_game_window` opens a finder with its own connection and passes it, with
 * `process_alive`, to the polling loop in `wait_for_game_window_with`. The finder walks the window
 * tree two levels below each root and matches the pid property. A null finder stands for "no
 * display" throughout.
 */
#include "app/window/game_window.hpp"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "diag/diag.hpp"
#include "platform/shared_library.hpp"

namespace quarnel::app {

namespace {

// libxcb (with libXau and libXdmcp) is opened when a game's window is first looked for, not at
// every program start; the header gives the types, and only these names are looked up.
#define QUARNEL_XCB_FUNCTIONS(X)      \
  X(xcb_, connect)                    \
  X(xcb_, connection_has_error)       \
  X(xcb_, disconnect)                 \
  X(xcb_, get_setup)                  \
  X(xcb_, setup_roots_iterator)       \
  X(xcb_, screen_next)                \
  X(xcb_, intern_atom)                \
  X(xcb_, intern_atom_reply)          \
  X(xcb_, query_tree)                 \
  X(xcb_, query_tree_reply)           \
  X(xcb_, query_tree_children)        \
  X(xcb_, query_tree_children_length) \
  X(xcb_, get_property)               \
  X(xcb_, get_property_reply)         \
  X(xcb_, get_property_value)         \
  X(xcb_, get_property_value_length)  \
  X(xcb_, get_window_attributes)      \
  X(xcb_, get_window_attributes_reply)

// One function pointer per name in the list above. `open_x11_window_finder` checks `loaded` before
// anything is called through them.
struct Xcb {
  QUARNEL_XCB_FUNCTIONS(QUARNEL_LIBRARY_SLOT)
  bool loaded = false;
};

// Opened once and kept for the life of the process; not loaded when the library is missing.
const Xcb& xcb() {
  // A function-local static, so the first caller opens the library and threads arriving at the
  // same time wait for it.
  static const Xcb lib = [] {
    platform::SharedLibrary library("libxcb.so.1");
    Xcb functions;
    QUARNEL_XCB_FUNCTIONS(QUARNEL_LIBRARY_FIND)
    functions.loaded = library.usable();
    return functions;
  }();
  return lib;
}

template <class T>
struct FreeReply {
  // XCB hands out replies allocated with malloc, which the caller must release with `free`.
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// XCB rather than Xlib: its errors come back per request, so a window that vanishes while it is
// looked at never reaches the process-wide Xlib error handler GTK owns.
class X11WindowFinder final : public WindowFinder {
 public:
  explicit X11WindowFinder(xcb_connection_t* conn) : conn_(conn) {
    // 11 is the length of the name. The 0 before it creates the atom if no client has used it yet;
    // asking only for an existing one could leave `pid_atom_` at 0 and make the finder unusable.
    auto cookie = xcb().intern_atom(conn_, 0, 11, "_NET_WM_PID");
    Reply<xcb_intern_atom_reply_t> reply(xcb().intern_atom_reply(conn_, cookie, nullptr));
    if (reply) pid_atom_ = reply->atom;
    // A display can have several screens, each with its own root window.
    for (auto it = xcb().setup_roots_iterator(xcb().get_setup(conn_)); it.rem;
         xcb().screen_next(&it))
      roots_.push_back(it.data->root);
  }
  ~X11WindowFinder() override { xcb().disconnect(conn_); }

  // A failed atom request counts as a lost display, since no window could be matched without the
  // atom.
  bool usable() override { return xcb().connection_has_error(conn_) == 0 && pid_atom_ != 0; }

  bool has_window_of(std::uint32_t pid) override {
    for (xcb_window_t root : roots_)
      for (xcb_window_t top : children(root)) {
        if (owned_by(top, pid)) return viewable(top);
        // A reparenting window manager puts the client's window inside its frame.
        for (xcb_window_t inner : children(top))
          if (owned_by(inner, pid)) return viewable(inner);
      }
    return false;
  }

 private:
  std::vector<xcb_window_t> children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb().query_tree_reply(conn_, xcb().query_tree(conn_, window), nullptr));
    // No reply, for instance because the window has just been destroyed, counts as having no
    // children.
    if (!tree) return {};
    const xcb_window_t* first = xcb().query_tree_children(tree.get());
    // Copied, because `first` points into the reply, which is freed on return.
    return {first, first + xcb().query_tree_children_length(tree.get())};
  }

  bool owned_by(xcb_window_t window, std::uint32_t pid) {
    // Reads from offset 0 at most one 32-bit unit, which is all a pid takes, and leaves the
    // property in place.
    auto cookie = xcb().get_property(conn_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> prop(xcb().get_property_reply(conn_, cookie, nullptr));
    // A window without the property answers with format 0. The length is in bytes, so 4 is one
    // whole 32-bit value.
    if (!prop || prop->format != 32 || xcb().get_property_value_length(prop.get()) < 4)
      return false;
    return *static_cast<const std::uint32_t*>(xcb().get_property_value(prop.get())) == pid;
  }

  bool viewable(xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb().get_window_attributes_reply(
        conn_, xcb().get_window_attributes(conn_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped frame does not count.
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Owned: closed by the destructor.
  xcb_connection_t* conn_;
  xcb_atom_t pid_atom_ = 0;
  std::vector<xcb_window_t> roots_;
};

}  // namespace

std::unique_ptr<WindowFinder> open_x11_window_finder(const std::optional<std::string>& display) {
  if (!display) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) return nullptr;
  }
  if (!xcb().loaded) return nullptr;
  xcb_connection_t* conn = xcb().connect(display ? display->c_str() : nullptr, nullptr);
  // `xcb_connect` reports failure through the connection object, not by returning null, and even a
  // failed connection must be disconnected.
  if (xcb().connection_has_error(conn)) {
    xcb().disconnect(conn);
    return nullptr;
  }
  return std::make_unique<X11WindowFinder>(conn);
}

bool process_alive(std::uint32_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  if (!in || !std::getline(in, stat)) return false;
  // The state follows the command name, which may itself hold ") ".
  const auto close = stat.rfind(')');
  // The state stands one blank after the last ')'. For "42 (a) b) S 1" that bracket is at 8 and
  // the state 'S' at 10; the first ')' at 5 would have given 'b'.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  // 'Z' is a zombie, ended but not yet reaped; 'X' and 'x' mark a dead process.
  return state != 'Z' && state != 'X' && state != 'x';
}

GameWindowWait wait_for_game_window_with(std::uint32_t pid, std::chrono::milliseconds limit,
                                         WindowFinder* finder,
                                         const std::function<bool(std::uint32_t)>& alive) {
  if (!finder) return GameWindowWait::NoDisplay;
  if (!alive(pid)) {
    diag::write(fmt::format("tray: OpenProcess failed for pid {} — hiding immediately", pid));
    return GameWindowWait::ProcessEnded;
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  constexpr std::chrono::milliseconds kPoll{200};
  for (;;) {
    // Asked before the search, because on a broken connection the queries get no replies and would
    // look like "no window yet".
    if (!finder->usable()) {
      diag::write(fmt::format("tray: WaitForInputIdle failed for pid {}", pid));
      return GameWindowWait::DisplayLost;
    }
    // The search comes before the liveness and deadline checks, so even a limit of 0 looks once.
    if (finder->has_window_of(pid)) return GameWindowWait::Shown;
    if (!alive(pid)) return GameWindowWait::ProcessEnded;
    const auto now = clock::now();
    if (now >= deadline) return GameWindowWait::TimedOut;
    // The last sleep is cut to what is left: a limit of 500 ms gives sleeps of about 200, 200 and
    // 100 ms, then a final look.
    std::this_thread::sleep_for(std::min<clock::duration>(kPoll, deadline - now));
  }
}

GameWindowWait wait_for_game_window(std::uint32_t pid, std::chrono::milliseconds limit) {
  auto finder = open_x11_window_finder(std::nullopt);
  return wait_for_game_window_with(pid, limit, finder.get(), process_alive);
}

}  // namespace quarnel::app
