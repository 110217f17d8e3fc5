/*
 * Functions behind the screenshot and clipboard commands; register_screenshot_commands adds them
 * to a registry, from which a dispatcher calls them by name. A screenshot is named by instance id
 * and file name, and a path is taken only as `dest`, where a copy is to be written.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "screenshots/crop_frac.hpp"
#include "screenshots/screenshot.hpp"

// The screenshot browser's commands and the two clipboard text commands.
namespace quarnel::screenshots {

Result<std::vector<Screenshot>> list_screenshots(core::App& app, std::string instance_id);
Result<std::vector<Screenshot>> list_all_screenshots(core::App& app);
Result<std::string> screenshot_thumbnail(core::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::string> screenshot_preview(core::App& app, std::string instance_id,
                                       std::string file_name);
// Moves the file to the trash and drops its cached thumbnail and preview. A second call for the
// same name fails with screenshot_not_found.
Result<std::monostate> delete_screenshot(core::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::monostate> save_screenshot_copy(core::App& app, std::string instance_id,
                                            std::string file_name, std::string dest);
Result<std::monostate> reveal_screenshot(core::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::monostate> open_screenshots_folder(core::App& app, std::string instance_id);
Result<std::string> clipboard_read_text();
Result<std::monostate> clipboard_write_text(std::string text);
Result<std::monostate> copy_screenshot_to_clipboard(core::App& app, std::string instance_id,
                                                    std::string file_name);
// Without a crop the whole picture is saved. A relative `dest`, one that does not end in .png, or
// one in another folder of the instance such as mods fails with an io error and writes nothing.
Result<std::monostate> save_annotated_screenshot(core::App& app, std::string instance_id,
                                                 std::string file_name,
                                                 std::string overlay_png_base64,
                                                 std::optional<CropFrac> crop, std::string dest);
Result<std::string> annotated_default_path(core::App& app, std::string instance_id,
                                           std::string file_name);

void register_screenshot_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::screenshots
