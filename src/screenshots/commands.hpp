#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "screenshots/crop_frac.hpp"
#include "screenshots/screenshot.hpp"

// The screenshot browser's commands and the two clipboard text commands.
namespace quarnel::screenshots {

Result<std::vector<Screenshot>> list_screenshots(app::App& app, std::string instance_id);
Result<std::vector<Screenshot>> list_all_screenshots(app::App& app);
Result<std::string> screenshot_thumbnail(app::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::string> screenshot_preview(app::App& app, std::string instance_id,
                                       std::string file_name);
Result<std::monostate> delete_screenshot(app::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::monostate> save_screenshot_copy(app::App& app, std::string instance_id,
                                            std::string file_name, std::string dest);
Result<std::monostate> reveal_screenshot(app::App& app, std::string instance_id,
                                         std::string file_name);
Result<std::monostate> open_screenshots_folder(app::App& app, std::string instance_id);
Result<std::string> clipboard_read_text();
Result<std::monostate> clipboard_write_text(std::string text);
Result<std::monostate> copy_screenshot_to_clipboard(app::App& app, std::string instance_id,
                                                    std::string file_name);
Result<std::monostate> save_annotated_screenshot(app::App& app, std::string instance_id,
                                                 std::string file_name,
                                                 std::string overlay_png_base64,
                                                 std::optional<CropFrac> crop, std::string dest);
Result<std::string> annotated_default_path(app::App& app, std::string instance_id,
                                           std::string file_name);

void register_screenshot_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::screenshots
