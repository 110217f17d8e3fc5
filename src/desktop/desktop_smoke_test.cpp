// Opens the real window (run under xvfb-run): the embedded page must load, a command must
// round-trip through the message handler and an event must reach the page.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app/integration/app_icon.hpp"
#include "commands/registry.hpp"
#include "core/app.hpp"
#include "desktop/desktop_window.hpp"
#include "desktop/x_pointer.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/event_hub.hpp"
#include "mods/txn/update_recovery.hpp"
#include "support/temp_dir.hpp"

using namespace quarnel;

namespace {

// Presses the first mouse button at (x, y) of the screen, moves it by (dx, dy) in a few steps
// and lets go, as a hand would, each step after the window has handled the last.
void press_and_move(desktop::DesktopWindow& window, int x, int y, int dx, int dy,
                    std::function<void()> then, int step = 0) {
  constexpr int kSteps = 6;
  using namespace desktop::testing;
  if (step == 0) {
    move_pointer(x, y);
    press_button(true);
  } else if (step <= kSteps) {
    move_pointer(x + dx * step / kSteps, y + dy * step / kSteps);
  } else {
    press_button(false);
    return window.after(std::chrono::milliseconds(50), then);
  }
  window.after(std::chrono::milliseconds(50),
               [&window, x, y, dx, dy, then, step] {
                 press_and_move(window, x, y, dx, dy, then, step + 1);
               });
}

// Asks `script` every 100 ms until it answers something other than null, then calls `then`.
void poll(desktop::DesktopWindow& window, std::string script,
          std::function<void(const std::string&)> then, int tries = 300) {
  window.evaluate(script, [&window, script, then, tries](bool ok, std::string value) {
    if (ok && value != "null") return then(value);
    if (tries == 0) {
      std::fprintf(stderr, "gave up waiting for: %s\n", script.c_str());
      std::exit(1);
    }
    window.after(std::chrono::milliseconds(100),
                 [&window, script, then, tries] { poll(window, script, then, tries - 1); });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (!desktop::DesktopWindow::init_toolkit(argc, argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App application(data_root::DataRoot(dir.path()), hub);
  ipc::CommandRegistry registry;
  commands::register_all(registry);
  ipc::CallContext context;
  context.app = &application;
  ipc::Dispatcher dispatcher(registry, context);
  // The page asks for the start-up recovery report, which waits for start-up's recovery step.
  mods::txn::run_update_recovery(mods::txn::UpdateRecovery::shared(), &hub,
                                 dir.path() / "instances", true,
                                 std::chrono::system_clock::now());

  int failures = 0;
  auto expect = [&failures](const std::string& what, const std::string& got,
                            const std::string& want) {
    if (got == want) return;
    std::fprintf(stderr, "%s: got %s, want %s\n", what.c_str(), got.c_str(), want.c_str());
    ++failures;
  };

  std::optional<desktop::DesktopWindow> window;
  bool loaded = false;
  // Each step runs once the previous one has answered.
  // The window has no system frame: a press on the empty title bar and a move drag the window;
  // the same press on the bar's brand button leaves it in place.
  std::function<void(bool)> drag = [&](bool on_empty) {
    const std::string where = on_empty ? "[data-notice-strip-start]" : "header[data-notice-strip] button";
    window->evaluate(
        "globalThis.before = null; (async () => { "
        "document.querySelector('[data-testid=tour-skip]')?.click(); "
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); "
        "const r = document.querySelector('" + where + "').getBoundingClientRect(); "
        "const ask = (op) => webkit.messageHandlers.quarnel_ipc.postMessage({cmd: "
        "'plugin:window|' + op, args: {label: 'main'}, key: __quarnel_ipc_key}); "
        "ask('outer_position').then(p => globalThis.before = "
        "[p.value.x, p.value.y, Math.round(r.left + r.width / 2), Math.round(r.top + r.height / "
        "2)]); })()",
        [&, on_empty](bool, std::string) {
          poll(*window, "globalThis.before ?? null", [&, on_empty](const std::string& before) {
            int x = 0, y = 0, px = 0, py = 0;
            std::sscanf(before.c_str(), "[%d,%d,%d,%d]", &x, &y, &px, &py);
            press_and_move(*window, x + px, y + py, 80, 50, [&, on_empty, x, y] {
              window->evaluate(
                  "globalThis.after = null; webkit.messageHandlers.quarnel_ipc.postMessage({cmd: "
                  "'plugin:window|outer_position', args: {label: 'main'}, key: "
                  "__quarnel_ipc_key}).then(p => globalThis.after = [p.value.x, p.value.y])",
                  [&, on_empty, x, y](bool, std::string) {
                    poll(*window, "globalThis.after ?? null",
                         [&, on_empty, x, y](const std::string& after) {
                           const int dx = on_empty ? 80 : 0, dy = on_empty ? 50 : 0;
                           const std::string moved = "[" + std::to_string(x + dx) + "," +
                                                     std::to_string(y + dy) + "]";
                           expect(on_empty ? "dragged by the bar" : "pressed on the brand",
                                  after, moved);
                           if (on_empty) return drag(false);
                           window->exit_app();
                         });
                  });
            });
          });
        });
  };
  // The first-run tour shades the page, but not the window's own buttons.
  auto window_buttons = [&] {
    poll(*window,
         "document.querySelector('[data-testid=tour-skip]') ? (() => { const close = "
         "document.querySelector('[data-testid=window-close]'), r = "
         "close.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, "
         "r.top + r.height / 2)?.closest('button') === close; })() : null",
         [&](const std::string& free) {
           expect("window buttons over the tour", free, "true");
           drag(true);
         });
  };
  // The window reads answer what the page itself sees of its window.
  auto window_reads = [&] {
    window->evaluate(
        "(() => { const ask = (op) => webkit.messageHandlers.quarnel_ipc.postMessage({cmd: "
        "'plugin:window|' + op, args: {label: 'main'}, key: __quarnel_ipc_key}); "
        "Promise.all([ask('inner_size'), "
        "ask('is_visible'), ask('scale_factor')]).then(([size, visible, scale]) => "
        "globalThis.reads = [size.value.width === innerWidth * scale.value && size.value.height "
        "=== innerHeight * scale.value, visible.value, scale.value === devicePixelRatio]); })()",
        [&](bool, std::string) {
          poll(*window, "globalThis.reads ?? null", [&](const std::string& reads) {
            expect("window reads", reads, "[true,true,true]");
            window_buttons();
          });
        });
  };
  // A shell operation without a grant, and any message without the page's key, are refused.
  auto refused_operation = [&] {
    window->evaluate(
        "(() => { const send = (m) => webkit.messageHandlers.quarnel_ipc.postMessage(m); "
        "Promise.all([send({cmd: 'plugin:window|set_title', args: {}, key: __quarnel_ipc_key}), "
        "send({cmd: 'greet', args: {name: 'x'}}), send({cmd: 'greet', args: {name: 'x'}, key: "
        "'0'})]).then(r => globalThis.acl = r.map(a => a.ok + ': ' + a.value)); })()",
        [&](bool, std::string) {
          poll(*window, "globalThis.acl ?? null", [&](const std::string& acl) {
            expect("refused messages", acl,
                   "[\"false: Command plugin:window|set_title not allowed by ACL\","
                   "\"false: refused: the message does not carry the window's key\","
                   "\"false: refused: the message does not carry the window's key\"]");
            window_reads();
          });
        });
  };
  // The page installs its own event function once its start-up connects, which may come after
  // ours; so ours is put back, and the event sent again, until one arrives.
  std::function<void(int)> event = [&](int tries) {
    window->evaluate(
        "globalThis.__quarnel_event = (e, p) => { globalThis.got = [e, p]; }, "
        "globalThis.got ?? null",
        [&, tries](bool, std::string got) {
          if (got != "null") {
            expect("event", got, "[\"intent-pending\",null]");
            return refused_operation();
          }
          if (tries == 0) {
            std::fprintf(stderr, "no event reached the page\n");
            std::exit(1);
          }
          hub.emit("intent-pending", "null");
          window->after(std::chrono::milliseconds(100), [&, tries] { event(tries - 1); });
        });
  };
  auto command = [&] {
    window->evaluate(
        "webkit.messageHandlers.quarnel_ipc.postMessage({cmd: 'greet', args: {name: "
        "'Quarnel'}, key: __quarnel_ipc_key}).then(a => globalThis.greeting = a.ok + ': ' + "
        "a.value.message, e => "
        "globalThis.greeting = 'rejected: ' + e)",
        [&](bool, std::string) {
          poll(*window, "globalThis.greeting ?? null", [&](const std::string& greeting) {
            expect("greeting", greeting, "\"true: Hello, Quarnel! \u2014 Quarnel is alive.\"");
            event(300);
          });
        });
  };
  window.emplace(dispatcher, hub,
                 desktop::WindowOptions{dir.path() / "webview",
                                        [&] {
                                          if (loaded) return;
                                          loaded = true;
                                          poll(*window,
                                               "document.readyState === "
                                               "'complete' ? document.title : "
                                               "null",
                                               [&](const std::string& title) {
                                                 expect("title", title, "\"Quarnel\"");
                                                 command();
                                               });
                                        },
                                        app::default_window_icon(), dir.path() / "icons",
                                        {}, {}});
  if (auto made = window->create(); !made) {
    std::fprintf(stderr, "window: %s\n", made.error().message().c_str());
    return 1;
  }
  // Our own artwork: the window's icon, and the tray's image file (a 32 x 32 PNG).
  expect("window icon", window->set_icon(app::window_icon(), app::kWindowIconSize).value_or("set"),
         "set");
  expect("tray icon", window->build_icon(app::default_tray_labels()).value_or("built"), "built");
  window->remove_icon();
  {
    std::ifstream png(window->tray_icon_file(), std::ios::binary);
    std::string head(24, '\0');
    png.read(head.data(), 24);
    expect("tray icon file",
           head.substr(1, 3) + "/" + std::to_string(head[19]) + "x" + std::to_string(head[23]),
           "PNG/32x32");
  }
  window->run();
  if (!loaded) {
    std::fprintf(stderr, "the page never loaded\n");
    return 1;
  }
  std::printf(failures ? "FAILED\n" : "PASSED\n");
  return failures ? 1 : 0;
}
