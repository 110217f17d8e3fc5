/*
 * Runs the application's main window: a GTK top-level around a WebKitGTK view that shows the
 * embedded page under the quarnel scheme. create() builds the web context, the view and the window
 * and starts the load; run() then blocks in the GTK main loop until something quits it. Page
 * requests arrive through the message bridge and reach Impl::plugin, which acts on the window or
 * passes the key on to the shell operations, while hub events travel the other way to the page.
 * Drags, navigation and close requests come in as signals handled by Impl's static functions. The
 * remaining methods give the close flow and the tray their hold on the window.
 */
#include "desktop/desktop_window.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/window/file_drag.hpp"
#include "app/shell_ops/permissions.hpp"
#include "app/close/tray_quit_refused.hpp"
#include "data_root/move/move_state.hpp"
#include "desktop/gtk_plugin_shell.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/message_bridge.hpp"
#include "desktop/page_dialogs.hpp"
#include "diag/diag.hpp"
#include "frontend/asset_server.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "platform/shell.hpp"
#include "util/json.hpp"

namespace quarnel::desktop {

namespace {

// Both the starting size and the smallest size that create() sets, in GTK's logical pixels; on a
// display with scale 2 this is 1640 x 1040 device pixels.
constexpr int kWidth = 820;
constexpr int kHeight = 520;

// Borrows `rgba`, which must outlive the image; ours are compiled in.
GdkPixbuf* rgba_image(std::span<const std::uint8_t> rgba, int size) {
  // Four bytes per pixel, so a 32-pixel icon must be exactly 4096 bytes; any other length gives
  // null rather than an image that reads past the buffer. The cast comes first so the product is
  // computed in size_t, not int.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) return nullptr;
  // Rows are packed without padding, so the stride is size * 4, 128 bytes for a 32-pixel icon. The
  // null destroy function means GdkPixbuf never frees the pixels.
  return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                  nullptr, nullptr);
}

// Used both as the icon name given to the indicator and as the stem of the file in
// tray_icon_file(); the two must agree, or the indicator finds no image in the directory it is
// pointed at.
constexpr const char* kTrayIconName = "quarnel-tray";

}  // namespace

// The state behind DesktopWindow, and the user data of most of its signal handlers. GTK keeps the
// raw address, so it lives on the heap behind impl_ and must outlast the signals and the idle
// callback that carry it.
struct DesktopWindow::Impl {
  ipc::EventHub& hub;
  WindowOptions options;
  GtkWidget* window = nullptr;
  // Checked by the maximise operations in plugin(); set_maximizable keeps the copy in plugin_shell
  // equal to it.
  bool maximizable = true;
  AppIndicator* indicator = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> running{false};
  // Raw pointer back to the window object, set right after construction and used to reach
  // close_flow_. The DesktopWindow must therefore stay at one address while this exists.
  DesktopWindow* owner = nullptr;
  // The page's other shell operations; used on the UI thread only.
  GtkPluginShell plugin_shell;
  // Built from plugin_shell, so it has to be declared after it: members are constructed in the
  // order they are declared.
  app::ShellOps ops{plugin_shell};
  // The page's invokes and the hub's events.
  MessageBridge bridge;

  // Files dragged in from outside reach the page as "window-drag" events, not as a navigation.
  app::FileDrag file_drag{[this](const util::OrderedJson& event) {
    bridge.deliver("window-drag", util::dump_compact(event));
  }};
  // Source id of the pending idle callback from on_drag_leave, or 0 when none is waiting.
  guint drag_settle = 0;

  // The two callbacks capture this rather than the window pointer, because window is still null
  // here and is filled in by create(). They read it at the time of each call.
  Impl(ipc::Invoker& i, ipc::EventHub& h, WindowOptions o)
      : hub(h),
        options(std::move(o)),
        plugin_shell(h),
        bridge(
            i, h,
            [this](std::string_view key, const util::Json& args) { return plugin(key, args); },
            [this](std::string_view key, const util::Json& args) {
              return page_dialog(GTK_WINDOW(window), key, args);
            }) {}

  static GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

  // A drag of files from another program; the page's own drags stay with the web view.
  static bool outside_files(GdkDragContext* context) {
    // GTK gives a source widget just for drags that began inside this application, so a non-null
    // one means the page's own drag.
    if (gtk_drag_get_source_widget(context)) return false;
    // Atoms are interned, so comparing them by value is enough to find the file list type among
    // the offered targets.
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    }
    return false;
  }

  // Returning FALSE leaves the drag to the web view's own handler; TRUE claims it and keeps that
  // handler from running. The offered action is copy, since the files stay where they are. When
  // file_drag.motion asks for the paths, they are requested here and arrive later in on_drag_data.
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer data) {
    if (!outside_files(context)) return FALSE;
    auto* self = static_cast<Impl*>(data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (self->file_drag.motion({double(x), double(y)})) {
      gtk_drag_get_data(widget, context, uri_list(), time);
    }
    return TRUE;
  }

  // Receives the file list requested by on_drag_motion or on_drag_drop. The signal is stopped so
  // that the web view does not also handle the data, but this happens after the check, so its own
  // drags still reach it.
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!outside_files(context) || !self->file_drag.active()) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri; ++uri) {
        // g_filename_from_uri gives null for anything that is not a local file URI, so such
        // entries are left out of the list without failing the rest. Each path it does return must
        // be freed with g_free, after the copy into the vector.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    // A true result means the drag can be completed now. The FALSE argument tells the source not
    // to delete the originals.
    if (self->file_drag.received(std::move(paths), {double(x), double(y)})) {
      gtk_drag_finish(context, TRUE, FALSE, time);
    }
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!outside_files(context) || !self->file_drag.active()) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    self->file_drag.leave();
    // A drop is signalled right after its leave; the leave counts only if no drop follows.
    if (!self->drag_settle) {
      self->drag_settle = g_idle_add(
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            // The id is cleared before the source goes away, so the destructor does not try to
            // remove a source that has already ended.
            self->drag_settle = 0;
            self->file_drag.leave_settled();
            return G_SOURCE_REMOVE;
          },
          self);
    }
  }

  // The three answers cover when the paths arrive: Request asks for them now and on_drag_data
  // completes the drag, Wait leaves the completion to a request already under way, and Finish
  // completes it at once. TRUE is returned in all three cases, because the drop has been claimed.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer data) {
    if (!outside_files(context)) return FALSE;
    auto* self = static_cast<Impl*>(data);
    switch (self->file_drag.drop({double(x), double(y)})) {
      case app::FileDrag::DropNext::Request:
        gtk_drag_get_data(widget, context, uri_list(), time);
        break;
      case app::FileDrag::DropNext::Wait:
        break;
      case app::FileDrag::DropNext::Finish:
        gtk_drag_finish(context, TRUE, FALSE, time);
        break;
    }
    return TRUE;
  }

  // Navigation never leaves the application's origin (see `app::judge_navigation`).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // A response decision is a different class from the navigation ones, so it must leave before
    // the cast below. FALSE hands it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A Ctrl or Shift click is judged like a request for a new window, even though WebKit may
    // report it as a plain navigation.
    const bool modified =
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    switch (app::judge_navigation(uri ? uri : "",
                                  type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || modified,
                                  webkit_navigation_action_is_user_gesture(action))) {
      case app::Navigation::Load:
        webkit_policy_decision_use(decision);
        break;
      case app::Navigation::OpenOutside:
        // The decision is ignored inside the view before the link goes to the system's shell, so
        // the page stays where it is even if opening fails; the failure is just logged.
        webkit_policy_decision_ignore(decision);
        if (auto opened = platform::current_shell()->open_url(uri); !opened) {
          diag::write("[window] cannot open " + std::string(uri) + ": " + opened.error());
        }
        break;
      case app::Navigation::Drop:
        webkit_policy_decision_ignore(decision);
        break;
    }
    return TRUE;
  }

  // Answers requests for the quarnel scheme from the assets built into the program. The asset
  // server sets the status and headers, so a refusal or a missing asset is also sent as an
  // ordinary response.
  static void on_scheme(WebKitURISchemeRequest* request, gpointer) {
    const frontend::AssetResponse served =
        frontend::serve_asset(frontend::embedded_assets(),
                              webkit_uri_scheme_request_get_uri(request), frontend::kAppOrigin);
    // The stream gets its own copy of the body, freed with g_free, because WebKit may read it
    // after this function has returned and served is gone.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(served.body.data(), served.body.size()),
                                            static_cast<gssize>(served.body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) {
      // WebKit takes the content type through its own setter, so this header is passed there as
      // well as in the header list.
      if (name == "Content-Type") {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes ownership of the headers, which is why they are not released below as the
    // response and the stream are.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The shell operations the front end uses; each was checked against the grants first.
  std::pair<bool, util::Json> plugin(std::string_view key, const util::Json& args) {
    GtkWindow* w = GTK_WINDOW(window);
    // A missing argument and one of the wrong type both read as an empty string, so the branches
    // below need no type checks of their own.
    auto text = [&args](const char* name) {
      return args.contains(name) && args[name].is_string() ? args[name].get<std::string>()
                                                           : std::string();
    };
    if (key == "window|minimize") {
      gtk_window_iconify(w);
    } else if (key == "window|maximize") {
      if (maximizable) gtk_window_maximize(w);
    } else if (key == "window|unmaximize") {
      gtk_window_unmaximize(w);
    } else if (key == "window|toggle_maximize" || key == "window|internal_toggle_maximize") {
      // Leaving the maximised state is allowed even while maximizable is off; the flag blocks just
      // the way in.
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else if (maximizable) {
        gtk_window_maximize(w);
      }
    } else if (key == "window|close") {
      // The same path as the system's close button.
      if (!owner->close_flow_ || !owner->close_flow_->intercept_close_request()) {
        gtk_widget_destroy(window);
      }
    } else if (key == "window|start_dragging") {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      gint x = 0, y = 0;
      // The drag needs the pointer's position on the screen, which the page's request does not
      // carry, so it is read from the device. The 1 in the next call is the mouse button held
      // during the move.
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    } else if (key == "clipboard-manager|write_image" && args.contains("image")) {
      // An image the page made through the image operations, by its resource id.
      const auto& rid = args["image"];
      // The id is read just when it is an unsigned number; a negative number, a string or an
      // unknown id leaves made null and ends in the error below.
      const app::RgbaImage* made =
          rid.is_number_unsigned() ? ops.image(rid.get<std::uint32_t>()) : nullptr;
      GdkPixbuf* image = made ? pixbuf_of(*made) : nullptr;
      if (!image) return {false, util::Json("the image could not be read")};
      gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
      // The clipboard holds its own reference to the image, so ours can be dropped at once.
      g_object_unref(image);
    } else if (key == "clipboard-manager|write_image") {
      // The image arrives as base64 PNG bytes.
      gsize size = 0;
      guchar* bytes = g_base64_decode(text("png").c_str(), &size);
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      // Closing the loader is what tells whether the data formed a complete image, so a cut-off
      // PNG fails here even if the write succeeded.
      const bool loaded = gdk_pixbuf_loader_write(loader, bytes, size, nullptr) &&
                          gdk_pixbuf_loader_close(loader, nullptr);
      g_free(bytes);
      // This pointer is borrowed from the loader, so the clipboard must take its reference before
      // the loader is released. Afterwards image is merely tested for null.
      GdkPixbuf* image = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
      if (image) gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
      g_object_unref(loader);
      if (!image) return {false, util::Json("the image could not be read")};
    } else if (key == "opener|open_url") {
      const std::string url = text("url");
      // The grant covers the operation; which addresses it may open is decided here, before the
      // system's shell sees the text.
      if (!app::opener_url_allowed(url))
        return {false, util::Json("Not allowed to open url " + url)};
      if (auto opened = platform::current_shell()->open_url(url); !opened) {
        return {false, util::Json(opened.error())};
      }
    } else if (key == "opener|reveal_item_in_dir") {
      const std::filesystem::path path = text("path");
      if (auto opened = platform::current_shell()->reveal(path); !opened) {
        return {false, util::Json(opened.error())};
      }
    } else if (auto answer = ops.call(key, args)) {
      return {answer->ok, std::move(answer->value)};
    } else {
      return {false, util::Json("plugin operation " + std::string(key) + " is not available")};
    }
    return {true, util::Json(nullptr)};
  }

  // TRUE tells GTK that the request was handled and the window stays; FALSE lets GTK destroy it,
  // which ends the main loop through the destroy signal.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->owner->close_flow_) return FALSE;
    return self->owner->close_flow_->intercept_close_request() ? TRUE : FALSE;
  }

  // Runs for each finished load, so a reload calls on_loaded again; a caller that wants one start
  // must keep its own flag, as the smoke test does.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    // When the window was ready to use, for anyone timing a start from the log.
    diag::write("[window] page loaded");
    if (self->options.on_loaded) self->options.on_loaded();
  }
};

DesktopWindow::DesktopWindow(ipc::Invoker& invoker, ipc::EventHub& hub, WindowOptions options)
    : impl_(std::make_unique<Impl>(invoker, hub, std::move(options))) {
  impl_->owner = this;
}

DesktopWindow::~DesktopWindow() {
  remove_icon();
  // The idle callback holds a raw Impl pointer, so it must not be left to fire after impl_ is
  // gone.
  if (impl_->drag_settle) g_source_remove(impl_->drag_settle);
  impl_->bridge.stop_events();
  if (impl_->window) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    // The quit handler was connected with null data, so the disconnect by impl_ above does not
    // cover it. Left connected, it would call gtk_main_quit during the destroy below, outside this
    // window's own main loop.
    g_signal_handlers_disconnect_by_func(impl_->window, reinterpret_cast<gpointer>(gtk_main_quit),
                                         nullptr);
    gtk_widget_destroy(impl_->window);
  }
}

// gtk_init_check reports a missing display by returning false, where gtk_init would end the
// process. It must succeed before create().
bool DesktopWindow::init_toolkit(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

// Builds things in the order they depend on each other: the storage directories and the scheme
// belong to the web context, the context and the content manager are fixed when the view is made,
// and the load starts last, once handlers and bridge are in place. Failure is reported just for a
// missing view.
Result<void> DesktopWindow::create() {
  const std::string data = (impl_->options.webview_dir / "data").string();
  const std::string cache = (impl_->options.webview_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, "quarnel", Impl::on_scheme, impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Without this mark WebKit would treat pages of a custom scheme as insecure and withhold
  // features that need a secure origin; the next line lets the scheme take part in cross-origin
  // requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, "quarnel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quarnel");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge attaches to the content manager before the view exists, so its message handler is
  // there when the first page script runs.
  impl_->bridge.attach(content);

  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  // The view keeps its own references to both objects, so ours are released here.
  g_object_unref(context);
  g_object_unref(content);
  if (!impl_->view) {
    return error::fail(error::variants::Io{.path = "main", .details = "no web view"});
  }
  impl_->bridge.set_view(impl_->view);
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(Impl::on_load_changed), impl_.get());
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), nullptr);
  g_signal_connect(impl_->view, "drag-motion", G_CALLBACK(Impl::on_drag_motion), impl_.get());
  g_signal_connect(impl_->view, "drag-data-received", G_CALLBACK(Impl::on_drag_data), impl_.get());
  g_signal_connect(impl_->view, "drag-leave", G_CALLBACK(Impl::on_drag_leave), impl_.get());
  g_signal_connect(impl_->view, "drag-drop", G_CALLBACK(Impl::on_drag_drop), impl_.get());

  // An icon of the wrong length gives null and is skipped, so the window still opens. The pixels
  // stay borrowed after the unref, which is why options.default_icon must refer to data that lives
  // on.
  if (GdkPixbuf* icon = rgba_image(impl_->options.default_icon, 32)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl_->window), "Quarnel");
  // The system frame is off, so moving, minimising and closing from the title bar come from the
  // page as the window operations in plugin().
  gtk_window_set_decorated(GTK_WINDOW(impl_->window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(impl_->window), kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kWidth;
  geometry.min_height = kHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(impl_->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // The container takes over the view's floating reference; from here on the view is destroyed
  // together with the window.
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  impl_->plugin_shell.window = impl_->window;
  impl_->plugin_shell.view = impl_->view;
  impl_->plugin_shell.icon_dir = impl_->options.tray_icon_dir;
  // Window operations started on the shell's side go through the same plugin() as the page's, so
  // the maximizable check and the close flow apply to them too.
  impl_->plugin_shell.window_action = [this](const std::string& op) {
    impl_->plugin(op, util::Json::object());
  };
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(Impl::on_delete), impl_.get());
  g_signal_connect(impl_->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  impl_->bridge.start_events();

  webkit_web_view_load_uri(impl_->view, "quarnel://localhost/");
  gtk_widget_show_all(impl_->window);
  return {};
}

// Blocks until gtk_main_quit is called, by the destroy handler or by exit_app(), and holds running
// true for that time. Work queued before the call is handled once the loop starts.
void DesktopWindow::run() {
  impl_->running = true;
  gtk_main();
  impl_->running = false;
}

// Replaces the icon of this window alone, while create() sets the default for windows in general.
// Returns nullopt on success, otherwise the reason.
std::optional<std::string> DesktopWindow::set_icon(std::span<const std::uint8_t> rgba, int size) {
  if (!impl_->window) return "no main window";
  GdkPixbuf* icon = rgba_image(rgba, size);
  if (!icon) return "the icon image could not be made";
  gtk_window_set_icon(GTK_WINDOW(impl_->window), icon);
  g_object_unref(icon);
  return std::nullopt;
}

std::filesystem::path DesktopWindow::tray_icon_file() const {
  return impl_->options.tray_icon_dir / (std::string(kTrayIconName) + ".png");
}

// Runs the script in the page without waiting; done is called later from the main loop with true
// and the result as JSON, or false and the error text. Because the result is turned into JSON, a
// string comes back with its quotes: a title reads as "\"Quarnel\"".
void DesktopWindow::evaluate(const std::string& script,
                             std::function<void(bool, std::string)> done) {
  // The C callback can carry just one pointer, so the function moves to the heap; the unique_ptr
  // inside the callback takes it back and frees it on either path.
  auto* callback = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> cb(
            static_cast<std::function<void(bool, std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*cb)(false, error ? error->message : "failed");
          if (error) g_error_free(error);
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*cb)(true, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      callback);
}

app::Relocation DesktopWindow::relocation() {
  const auto status = data_root::relocation_snapshot();
  if (std::holds_alternative<data_root::RelocationStatus::Running>(status.value)) {
    return app::Relocation::Running;
  }
  if (std::holds_alternative<data_root::RelocationStatus::RestartRequired>(status.value)) {
    return app::Relocation::RestartRequired;
  }
  // Any other status, including a move that has ended without asking for a restart, counts as
  // idle.
  return app::Relocation::Idle;
}

data_root::CloseLosses DesktopWindow::close_losses() {
  const auto& losses = impl_->options.losses_source;
  return losses ? losses() : data_root::CloseLosses{};
}

// The thread is detached, so nothing waits for the work or learns when it ends. What it captures
// must live long enough, and results meant for GTK have to come back through post_ui.
void DesktopWindow::run_blocking(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

void DesktopWindow::after(std::chrono::milliseconds delay, std::function<void()> work) {
  // The delay is raised to at least 1 before the cast, because guint is unsigned: -5 ms would
  // otherwise turn into 4294967291 ms, about 50 days.
  post(std::move(work), static_cast<guint>(std::max<std::int64_t>(1, delay.count())));
}

std::optional<std::string> DesktopWindow::post_ui(std::function<void()> work) {
  post(std::move(work));
  return std::nullopt;
}

void DesktopWindow::restore_window() {
  // With a tray, the restore goes through it so that it can do its own part; without one, the
  // window is shown first, then taken out of the minimised state, and at last raised.
  if (tray_) return tray_->restore_window_for("close ask");
  if (!impl_->window) return;
  gtk_widget_show(impl_->window);
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  gtk_window_present(GTK_WINDOW(impl_->window));
}

Result<void> DesktopWindow::emit_ask(const app::CloseConfirmNeeded& ask) {
  const auto emitted = ipc::emit(impl_->hub, ask);
  if (!emitted) {
    return error::fail(
        error::variants::Io{.path = "close-confirm-needed", .details = emitted.error()});
  }
  return {};
}

// Returns at once; the dialog is made from the posted work and answer is called when the user
// responds. The texts are captured by value, since the caller's reference may be gone by then.
void DesktopWindow::native_dialog(const app::NativeCloseTexts& texts,
                                  std::function<void(bool)> answer) {
  post([this, texts, answer = std::move(answer)] {
    // The message is passed as an argument to "%s", so a percent sign in it is shown as it stands
    // and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(impl_->window ? GTK_WINDOW(impl_->window) : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", texts.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts.cancel.c_str(), GTK_RESPONSE_CANCEL,
                           texts.confirm.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    auto* cb = new std::function<void(bool)>(answer);
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(bool)>> f(
                           static_cast<std::function<void(bool)>*>(data));
                       // The dialog is destroyed before the answer runs, so it cannot respond
                       // twice, and the callback freed here is not used again.
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*f)(response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK ||
                            response == GTK_RESPONSE_YES);
                     }),
                     cb);
    gtk_widget_show(dialog);
  });
}

void DesktopWindow::exit_app() {
  // Quitting is posted rather than done in place, so the caller finishes its own work first. It
  // does not ask the close flow.
  post([] { gtk_main_quit(); });
}

bool DesktopWindow::has_window() { return impl_->window != nullptr; }

// Like the four methods after it, this calls GTK directly and so belongs on the UI thread, after
// create() has made the window; has_window() tells whether it has.
std::optional<std::string> DesktopWindow::hide_window() {
  gtk_widget_hide(impl_->window);
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::show_window() {
  gtk_widget_show(impl_->window);
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::focus() {
  gtk_window_present(GTK_WINDOW(impl_->window));
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(impl_->window));
  return std::nullopt;
}

// An icon needs a StatusNotifier host on the session bus; without one it would never show.
bool DesktopWindow::tray_host_available() {
  // Asks the bus daemon whether anyone owns the watcher's name. The call blocks for at most 1000
  // ms, and no bus, a timeout or a reply of another type all count as no host.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

bool DesktopWindow::icon_exists() { return impl_->indicator != nullptr; }

bool DesktopWindow::has_default_icon() {
  // The same length that rgba_image demands for size 32, so true here means build_icon can make
  // its image.
  return impl_->options.default_icon.size() == std::size_t{32} * 32 * 4;
}

std::optional<std::string> DesktopWindow::build_icon(const app::TrayLabels& labels) {
  // The notification area reads our icon from a file.
  GdkPixbuf* image = rgba_image(impl_->options.default_icon, 32);
  if (!image) return "the default window icon could not be read";
  const std::filesystem::path file = tray_icon_file();
  std::error_code ec;
  // The error code is not looked at here; a directory that could not be made shows up as a failure
  // to write the file in save_png.
  std::filesystem::create_directories(file.parent_path(), ec);
  const auto failed = save_png(image, file);
  g_object_unref(image);
  // The image must be on disk before the indicator is made, because the indicator is given just a
  // name and a directory. Returning here leaves impl_->indicator null, so icon_exists() stays
  // false.
  if (failed) return failed;
  AppIndicator* indicator = app_indicator_new_with_path(kTrayIconName, kTrayIconName,
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                        file.parent_path().c_str());
  if (!indicator) return "no indicator";
  app_indicator_set_title(indicator, labels.tooltip_running.c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = gtk_menu_item_new_with_label(labels.open.c_str());
  GtkWidget* quit = gtk_menu_item_new_with_label(labels.quit.c_str());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  // The handlers look at tray_ when the item is clicked, so the icon may be built before the tray
  // is set; until then a click does nothing.
  g_signal_connect(open, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     auto* w = static_cast<DesktopWindow*>(self);
                     if (w->tray_) w->tray_->restore_window_for("open");
                   }),
                   this);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                     auto* w = static_cast<DesktopWindow*>(self);
                     if (w->tray_) w->tray_->request_quit();
                   }),
                   this);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // A secondary click on the icon, usually the middle button, acts like choosing the open item.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->indicator = indicator;
  return std::nullopt;
}

// Can be called repeatedly, and the destructor calls it too. The icon is made passive, which hides
// it, before our reference goes; clearing the pointer makes icon_exists() false and lets
// build_icon run again.
void DesktopWindow::remove_icon() {
  if (!impl_->indicator) return;
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(impl_->indicator);
  impl_->indicator = nullptr;
}

data_root::RestartBlock DesktopWindow::restart_block() {
  const auto& block = impl_->options.restart_block_source;
  // With no source set the answer is Unknown, so the caller is not told that a restart is free to
  // go ahead.
  return block ? block() : data_root::RestartBlock::Unknown;
}

std::optional<std::string> DesktopWindow::emit_refused(data_root::RestartBlock block) {
  const auto emitted = ipc::emit(impl_->hub, app::TrayQuitRefused{block});
  if (!emitted) return emitted.error();
  return std::nullopt;
}

bool DesktopWindow::exists() { return impl_->window != nullptr; }

// Like the methods below, this does its GTK work inside on_ui and hands back the value the lambda
// gives.
Result<double> DesktopWindow::scale_factor() {
  return on_ui([this] { return static_cast<double>(gtk_widget_get_scale_factor(impl_->window)); });
}

std::optional<bool> DesktopWindow::is_maximized() {
  return on_ui([this] { return gtk_window_is_maximized(GTK_WINDOW(impl_->window)) != FALSE; });
}

std::optional<std::string> DesktopWindow::unmaximize() {
  // The 0 has no meaning; the result of on_ui is dropped here and in the setters below.
  on_ui([this] {
    gtk_window_unmaximize(GTK_WINDOW(impl_->window));
    return 0;
  });
  return std::nullopt;
}

Result<std::pair<double, double>> DesktopWindow::inner_size() {
  return on_ui([this] {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(impl_->window), &w, &h);
    // GTK reports logical pixels, so they are multiplied by the scale: 820 x 520 at scale 2 is
    // returned as 1640 x 1040. This matches what the page gets from innerWidth times its
    // devicePixelRatio.
    const double scale = gtk_widget_get_scale_factor(impl_->window);
    return std::pair(w * scale, h * scale);
  });
}

std::optional<std::string> DesktopWindow::set_min_size(double width, double height) {
  on_ui([this, width, height] {
    GdkGeometry geometry{};
    // Sizes are taken in logical pixels and rounded to the nearest whole one, so 819.6 becomes
    // 820. The new hints replace the minimum that create() set.
    geometry.min_width = static_cast<int>(std::lround(width));
    geometry.min_height = static_cast<int>(std::lround(height));
    gtk_window_set_geometry_hints(GTK_WINDOW(impl_->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    return 0;
  });
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::set_size(double width, double height) {
  on_ui([this, width, height] {
    // Expects logical pixels, unlike the result of inner_size(), which has the scale multiplied in
    // and must be divided by it before being passed here.
    gtk_window_resize(GTK_WINDOW(impl_->window), static_cast<int>(std::lround(width)),
                      static_cast<int>(std::lround(height)));
    return 0;
  });
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::set_resizable(bool on) {
  on_ui([this, on] {
    gtk_window_set_resizable(GTK_WINDOW(impl_->window), on);
    return 0;
  });
  return std::nullopt;
}

std::optional<std::string> DesktopWindow::set_maximizable(bool on) {
  // GTK 3 has no switch of its own; the window's maximise requests are refused while off.
  on_ui([this, on] {
    // Two flags are kept because plugin() and the shell each check their own; changing one alone
    // would let maximising through by the other way. A window that is already maximised stays so.
    impl_->maximizable = on;
    impl_->plugin_shell.maximizable = on;
    return 0;
  });
  return std::nullopt;
}

}  // namespace quarnel::desktop
