#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "screenshots/screenshot.hpp"

// The screenshots the game saved in an instance's .minecraft/screenshots, found by instance id
// and file name only; no path from the front end is ever opened.
namespace quarnel::screenshots {

// The instance's screenshots folder; InstanceNotFound for an id that is not one folder name.
Result<std::filesystem::path> screenshots_dir(const data_root::DataRoot& root,
                                              std::string_view instance_id);

Result<void> validate_screenshot_name(std::string_view file_name);
bool is_screenshot_file_name(std::string_view file_name);

// An existing plain file (not a link) in the instance's screenshots folder.
Result<std::filesystem::path> screenshot_path(const data_root::DataRoot& root,
                                              std::string_view instance_id,
                                              std::string_view file_name);

// Last write time in whole milliseconds since 1970, following links; 0 when unknown.
double modified_unix_ms(const std::filesystem::path& path);

// Newest first; equal times keep the folder's order. A missing folder lists as empty.
Result<std::vector<Screenshot>> list_screenshot_files(const std::filesystem::path& folder,
                                                      const std::string& instance_id,
                                                      const std::string& instance_name);

Result<std::vector<Screenshot>> list_instance_screenshots(const data_root::DataRoot& root,
                                                          std::string_view instance_id);
Result<std::vector<Screenshot>> list_every_screenshot(const data_root::DataRoot& root);

// <screenshots>/<stem>-annotated.png as text.
Result<std::string> annotated_path_for(const data_root::DataRoot& root,
                                       std::string_view instance_id, std::string_view file_name);

}  // namespace quarnel::screenshots
