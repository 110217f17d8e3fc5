/*
 * Gives the application a clipboard built on the GTK CLIPBOARD selection, where each method hands
 * its GTK calls as one lambda to a helper that runs it on the default main context's thread and
 * returns its result.
 */
#include "desktop/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <future>

#include "desktop/main_loop.hpp"

namespace quarnel::desktop {

namespace {

template <class F>
auto on_ui(F fn) -> decltype(fn()) {
  // The thread that owns the context must call fn directly: if it waited below, the loop could not
  // reach the posted work.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::promise<decltype(fn())> answer;
  // Capturing by reference holds because this frame stays alive, blocked on the future, until the
  // answer is set.
  post([&] { answer.set_value(fn()); });
  return answer.get_future().get();
}

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

class GtkClipboardService final : public platform::Clipboard {
 public:
  tl::expected<std::string, std::string> read_text() override {
    return on_ui([]() -> tl::expected<std::string, std::string> {
      // GTK runs the main loop while it waits, so other UI work may run before this returns.
      gchar* text = gtk_clipboard_wait_for_text(system_clipboard());
      if (!text) return tl::unexpected(std::string("the clipboard holds no text"));
      std::string out(text);
      g_free(text);
      return out;
    });
  }

  tl::expected<void, std::string> write_text(const std::string& text) override {
    return on_ui([&text]() -> tl::expected<void, std::string> {
      gtk_clipboard_set_text(system_clipboard(), text.c_str(), static_cast<gint>(text.size()));
      // Offers the data to a clipboard manager, so it can remain after this process exits.
      gtk_clipboard_store(system_clipboard());
      return {};
    });
  }

  tl::expected<void, std::string> write_image(std::uint32_t width, std::uint32_t height,
                                              std::vector<std::uint8_t> rgba) override {
    return on_ui([&]() -> tl::expected<void, std::string> {
      // The pixbuf copies the pixels, so the vector may go when this returns.
      GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
      // Rows are packed without padding: 10 pixels make a stride of 40 bytes.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(width),
                                                    static_cast<int>(height),
                                                    static_cast<int>(width * 4));
      g_bytes_unref(bytes);
      if (!pixbuf) return tl::unexpected(std::string("could not make an image of the pixels"));
      gtk_clipboard_set_image(system_clipboard(), pixbuf);
      gtk_clipboard_store(system_clipboard());
      g_object_unref(pixbuf);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<platform::Clipboard> make_gtk_clipboard() {
  return std::make_shared<GtkClipboardService>();
}

}  // namespace quarnel::desktop
