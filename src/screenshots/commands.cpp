/*
 * Answers calls about screenshots and the clipboard, and registers them as commands by name.
 * Commands that work on one screenshot file resolve the instance id and file name to a path under
 * the data root, then hand that path to the image or platform code. The first step that fails ends
 * the command with its error, so later steps can rely on the earlier ones. The two commands that
 * write to a chosen destination check it before they look at the source.
 */
#include "screenshots/commands.hpp"

#include "instances/paths/folders.hpp"
#include "instances/store.hpp"
#include "instances/paths/path_safety.hpp"
#include "platform/clipboard.hpp"
#include "platform/shell.hpp"
#include "platform/trash.hpp"
#include "screenshots/images.hpp"
#include "screenshots/listing.hpp"
#include "util/record_reader.hpp"

namespace quarnel::screenshots {

namespace fs = std::filesystem;

namespace {

// Turns a result without a value into the empty value the commands return, keeping the error.
Result<std::monostate> done(Result<void> r) {
  if (!r) return error::fail(std::move(r.error()));
  return std::monostate{};
}

// The destination check both save commands share: a PNG inside the instance's screenshots
// folder, or outside every folder of Quarnel's own.
Result<void> check_destination(core::App& app, const std::string& instance_id,
                               const std::string& dest) {
  auto dir = screenshots_dir(app.data_root(), instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  constexpr std::string_view png[] = {"png"};
  // `*dir` is the exception to the protected folders, so a copy may be saved next to its source.
  return instances::validate_save_destination(instances::protected_folders(app.data_root()), dest,
                                              *dir, png);
}

// Shared by the thumbnail and preview commands, which differ only in the kind they ask for; the
// path is resolved on each call, whether or not the image is cached.
Result<std::string> cached_image(core::App& app, const std::string& instance_id,
                                 const std::string& file_name, ScreenshotKind kind) {
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  return screenshot_image_cached(*path, kind);
}

}  // namespace

Result<std::vector<Screenshot>> list_screenshots(core::App& app, std::string instance_id) {
  return list_instance_screenshots(app.data_root(), instance_id);
}

Result<std::vector<Screenshot>> list_all_screenshots(core::App& app) {
  return list_every_screenshot(app.data_root());
}

Result<std::string> screenshot_thumbnail(core::App& app, std::string instance_id,
                                         std::string file_name) {
  return cached_image(app, instance_id, file_name, ScreenshotKind::Thumbnail);
}

Result<std::string> screenshot_preview(core::App& app, std::string instance_id,
                                       std::string file_name) {
  return cached_image(app, instance_id, file_name, ScreenshotKind::Preview);
}

Result<std::monostate> delete_screenshot(core::App& app, std::string instance_id,
                                         std::string file_name) {
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  // Read before the file goes to the trash: afterwards there is no file at this path to ask, and
  // the eviction below needs the time.
  const double time = modified_unix_ms(*path);
  // A set value here means failure, the reverse of the Result checks around it.
  if (auto failed = platform::recycle_path(*path))
    return error::fail(error::io_failure(path->string(), *failed));
  // Reached only once the file has been recycled, so a failed delete leaves the cached images in
  // place.
  evict_screenshot_cache(*path, time);
  return std::monostate{};
}

Result<std::monostate> save_screenshot_copy(core::App& app, std::string instance_id,
                                            std::string file_name, std::string dest) {
  if (auto allowed = check_destination(app, instance_id, dest); !allowed) {
    return error::fail(std::move(allowed.error()));
  }
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  std::string bytes;
  // The error code is true on failure. The whole file is in memory before the write starts, so
  // `dest` may even name the screenshot itself.
  if (const auto ec = util::read_file_bytes(*path, bytes)) {
    return error::fail(error::io_error(path->string(), ec));
  }
  return done(write_replacing(fs::path(dest), bytes));
}

Result<std::monostate> reveal_screenshot(core::App& app, std::string instance_id,
                                         std::string file_name) {
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  if (auto shown = platform::current_shell()->reveal(*path); !shown) {
    return error::fail(platform::opener_error(*path, shown.error()));
  }
  return std::monostate{};
}

Result<std::monostate> open_screenshots_folder(core::App& app, std::string instance_id) {
  // An id that is not among the listed instances ends here, before ensure_and_open_folder gets a
  // path for it.
  if (auto listed = instances::require_listed_instance(app.data_root(), instance_id); !listed)
    return error::fail(std::move(listed.error()));
  auto dir = screenshots_dir(app.data_root(), instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return done(instances::ensure_and_open_folder(*dir));
}

Result<std::string> clipboard_read_text() {
  auto text = platform::current_clipboard()->read_text();
  // No file is involved, so a fixed label fills the place of the path in the error.
  if (!text) return error::fail(error::io_failure("<clipboard>", text.error()));
  // `*text` is part of a local, which return would copy without the move.
  return std::move(*text);
}

Result<std::monostate> clipboard_write_text(std::string text) {
  if (auto put = platform::current_clipboard()->write_text(text); !put) {
    return error::fail(error::io_failure("<clipboard>", put.error()));
  }
  return std::monostate{};
}

Result<std::monostate> copy_screenshot_to_clipboard(core::App& app, std::string instance_id,
                                                    std::string file_name) {
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  auto image = load_clipboard_image(*path);
  if (!image) return error::fail(std::move(image.error()));
  // The pixels are handed over by move, so `image` must not be read for them afterwards.
  if (auto put = platform::current_clipboard()->write_image(image->width, image->height,
                                                            std::move(image->pixels));
      !put) {
    return error::fail(error::io_failure("<clipboard>", put.error()));
  }
  return std::monostate{};
}

Result<std::monostate> save_annotated_screenshot(core::App& app, std::string instance_id,
                                                 std::string file_name,
                                                 std::string overlay_png_base64,
                                                 std::optional<CropFrac> crop, std::string dest) {
  // Same order as in save_screenshot_copy: no annotation work is done for a destination that is
  // refused.
  if (auto allowed = check_destination(app, instance_id, dest); !allowed) {
    return error::fail(std::move(allowed.error()));
  }
  auto path = screenshot_path(app.data_root(), instance_id, file_name);
  if (!path) return error::fail(std::move(path.error()));
  // `crop` stays optional on the way down, so an absent one reaches annotate_screenshot as absent,
  // not as a zero-sized area.
  return done(annotate_screenshot(*path, overlay_png_base64, crop, fs::path(dest)));
}

// The path is only a suggestion: save_annotated_screenshot checks its `dest` on its own, whether
// it came from here or not.
Result<std::string> annotated_default_path(core::App& app, std::string instance_id,
                                           std::string file_name) {
  return annotated_path_for(app.data_root(), instance_id, file_name);
}

// The names in braces follow the function's parameters one for one, app first where it is taken,
// so a changed parameter list needs the same change here. The last argument is the command's
// description, empty for some. Listings, the default path and clipboard text run Sync; the
// commands that load images, write, delete or open something run Async.
void register_screenshot_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&list_screenshots>("list_screenshots", Mode::Sync,
                                              {"app", "instance_id"}, ""));
  registry.add(def_command<&list_all_screenshots>("list_all_screenshots", Mode::Sync, {"app"}, ""));
  registry.add(def_command<&screenshot_thumbnail>("screenshot_thumbnail", Mode::Async,
                                                  {"app", "instance_id", "file_name"}, ""));
  registry.add(def_command<&screenshot_preview>("screenshot_preview", Mode::Async,
                                                {"app", "instance_id", "file_name"}, ""));
  registry.add(def_command<&delete_screenshot>("delete_screenshot", Mode::Async,
                                               {"app", "instance_id", "file_name"}, ""));
  registry.add(def_command<&save_screenshot_copy>(
      "save_screenshot_copy", Mode::Async, {"app", "instance_id", "file_name", "dest"},
      " Copies the screenshot unchanged to `dest`, a PNG path the user picked: inside the\n"
      " instance's screenshots folder or outside every Quarnel folder."));
  registry.add(def_command<&reveal_screenshot>("reveal_screenshot", Mode::Async,
                                               {"app", "instance_id", "file_name"}, ""));
  registry.add(def_command<&open_screenshots_folder>("open_screenshots_folder", Mode::Async,
                                                     {"app", "instance_id"}, ""));
  // Takes no parameters, so no list of names is passed.
  registry.add(def_command<&clipboard_read_text>(
      "clipboard_read_text", Mode::Sync,
      " The clipboard's text; an error when it holds none or there is no window."));
  registry.add(def_command<&clipboard_write_text>("clipboard_write_text", Mode::Sync, {"text"},
                                                  " Puts the text on the clipboard."));
  registry.add(def_command<&copy_screenshot_to_clipboard>(
      "copy_screenshot_to_clipboard", Mode::Async, {"app", "instance_id", "file_name"}, ""));
  registry.add(def_command<&save_annotated_screenshot>(
      "save_annotated_screenshot", Mode::Async,
      {"app", "instance_id", "file_name", "overlay_png_base64", "crop", "dest"},
      " Blends the annotation layer (scaled to the screenshot) over it, applies the crop and\n"
      " writes a PNG to `dest`, checked as for `save_screenshot_copy`."));
  registry.add(def_command<&annotated_default_path>("annotated_default_path", Mode::Sync,
                                                    {"app", "instance_id", "file_name"}, ""));
}

}  // namespace quarnel::screenshots
