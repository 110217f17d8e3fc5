#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// The record writer's replace_file (util/record_writer.hpp) through a sibling the caller names,
// for records whose temporary name is fixed. The sibling must not exist: file_exists, with
// nothing written, when it does. On any later failure the sibling is removed.
namespace quarnel::util {

std::error_code replace_file_via(const std::filesystem::path& file,
                                 const std::filesystem::path& temp, std::string_view bytes);

}  // namespace quarnel::util
