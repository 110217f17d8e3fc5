#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/icon.hpp"
#include "ipc/dispatcher.hpp"

// The instance picture commands, and keeping a shortcut's icon.ico in step with the picture.
namespace quarnel::app {

// An ICO of the picture at 256, 48, 32 and 16 pixels (PNG frames); a picture over 16 MiB is
// refused before it is read.
Result<void> instance_icon_to_ico(const std::filesystem::path& picture,
                                  const std::filesystem::path& ico);

// The program's own icon as an ICO.
std::string builtin_icon_ico();

// Only when icon.ico exists: rebuilt from icon.png, or the program's icon without a picture.
Result<void> refresh_instance_ico(const std::filesystem::path& instance_dir);

Result<std::optional<instances::InstanceIcon>> instance_icon(core::App& app, std::string instance_id);
Result<std::monostate> set_instance_icon(core::App& app, std::string instance_id,
                                         std::string png_base64);
Result<std::monostate> clear_instance_icon(core::App& app, std::string instance_id);

void register_instance_icon_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::app
