/*
 * Turns one dialog request of the page into a native GTK dialog and its outcome into JSON. The
 * settings are read leniently through `text` and `flag`, then the key picks the branch: a message
 * box answers a boolean, while open and save share one file chooser and answer a path, an array of
 * paths or null. False as the first member of the pair is kept for an unknown key; a cancelled
 * dialog still counts as success.
 */
#include "desktop/page_dialogs.hpp"

#include <filesystem>

#include "app/shell_ops/shell_ops.hpp"

namespace quarnel::desktop {

std::pair<bool, util::Json> page_dialog(GtkWindow* parent, std::string_view key,
                                        const util::Json& sent) {
  // The page's dialog module sends its settings inside "options".
  const util::Json& args = app::plugin_options(sent);
  // A missing setting and one of the wrong type both read as empty text, so neither throws.
  auto text = [&args](const char* name) {
    return args.contains(name) && args[name].is_string() ? args[name].get<std::string>()
                                                         : std::string();
  };
  auto flag = [&args](const char* name) {
    return args.contains(name) && args[name].is_boolean() && args[name].get<bool>();
  };
  if (key == "dialog|message") {
    // The cancel button exists only when the page sends a label for it; without one the box is a
    // plain notice.
    const bool ask = !text("cancelLabel").empty();
    // The page's text is passed as an argument to "%s", so a percent sign in it is shown and not
    // read as a format.
    GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                          text("kind") == "warning" ? GTK_MESSAGE_WARNING
                                          : text("kind") == "error" ? GTK_MESSAGE_ERROR
                                                                    : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", text("message").c_str());
    gtk_window_set_title(GTK_WINDOW(d), text("title").c_str());
    if (ask) gtk_dialog_add_button(GTK_DIALOG(d), text("cancelLabel").c_str(), GTK_RESPONSE_CANCEL);
    const std::string ok = text("okLabel").empty() ? "OK" : text("okLabel");
    gtk_dialog_add_button(GTK_DIALOG(d), ok.c_str(), GTK_RESPONSE_OK);
    const gint response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // Closing the box by other means than the OK button gives a different response and so answers
    // false.
    return {true, util::Json(response == GTK_RESPONSE_OK)};
  }
  const bool save = key == "dialog|save";
  if (!save && key != "dialog|open") {
    return {false, util::Json("plugin operation " + std::string(key) + " is not available")};
  }
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : flag("directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(text("title").c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // GTK does not allow multiple selection in save mode, so the flag counts for opening only.
  gtk_file_chooser_set_select_multiple(fc, !save && flag("multiple"));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (const std::string start = text("defaultPath"); !start.empty()) {
    // Saving splits the path: "/home/u/a.txt" proposes the name "a.txt" in the folder "/home/u",
    // and a bare "a.txt" leaves the folder alone. Opening takes the whole path as the folder.
    if (save) {
      gtk_file_chooser_set_current_name(fc, std::filesystem::path(start).filename().c_str());
      if (std::filesystem::path(start).has_parent_path()) {
        gtk_file_chooser_set_current_folder(fc, std::filesystem::path(start).parent_path().c_str());
      }
    } else {
      gtk_file_chooser_set_current_folder(fc, start.c_str());
    }
  }
  if (args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      const auto name = f.find("name");
      gtk_file_filter_set_name(filter, name != f.end() && name->is_string()
                                           ? name->get_ref<const std::string&>().c_str()
                                           : "");
      // Extensions come without a dot: "png" becomes the pattern "*.png". Entries that are not
      // strings are skipped.
      for (const auto& ext : f["extensions"]) {
        if (ext.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  util::Json result = nullptr;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // The list and each string in it belong to the caller; `push_back` copies the text before it
    // is freed.
    GSList* files = gtk_file_chooser_get_filenames(fc);
    util::Json paths = util::Json::array();
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    // With "multiple" the answer is an array even for a single file, so the page can rely on its
    // shape; otherwise it is the bare first path.
    if (!save && flag("multiple")) {
      result = paths;
    } else if (!paths.empty()) {
      result = paths[0];
    }
  }
  // A native chooser is no widget, so it is released by dropping its reference and not with
  // `gtk_widget_destroy`.
  g_object_unref(chooser);
  return {true, result};
}

}  // namespace quarnel::desktop
