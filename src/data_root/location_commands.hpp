#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/app.hpp"
#include "data_root/folders/folder_actions.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "model/restart_block.hpp"
#include "platform/shell.hpp"
#include "util/token_enum.hpp"

namespace quarnel::data_root {

// How the data folder was shown. Linux file managers open any folder as a folder, so it is
// always Opened here; Revealed is for desktops that would run a folder named "*.app".
enum class FolderShown { Opened, Revealed };

inline constexpr util::EnumName<FolderShown> folder_shown_names[] = {
    {FolderShown::Opened, "opened", "Opened"},
    {FolderShown::Revealed, "revealed", "Revealed"},
};
constexpr std::span<const util::EnumName<FolderShown>> enum_names(FolderShown) {
  return folder_shown_names;
}
constexpr ipc::TypeMeta type_meta(FolderShown) {
  return {"quarnel_lib::commands::data_location", "FolderShown",
          " How `open_data_folder` showed the data folder."};
}
QUARNEL_TOKEN_ENUM_JSON(FolderShown)

// Checks the folder within the probe's limit, then hands it to the file manager.
Result<FolderShown> open_data_folder_with(const std::filesystem::path& folder,
                                          platform::Shell& shell,
                                          const data_root::ProbeConfig& config);

Result<FolderShown> open_data_folder(core::App& app);
Result<double> data_root_free_bytes(core::App& app);
Result<double> data_root_size_bytes(core::App& app);

data_root::RestartBlock restart_blocked(core::App& app);

// Registry order follows the command table, so each group goes in at its own place: the
// data-folder commands, then restart_blocked.
void register_data_location_commands(ipc::CommandRegistry& registry);
void register_restart_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::data_root
