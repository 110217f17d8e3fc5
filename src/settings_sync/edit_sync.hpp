#pragma once

#include <filesystem>
#include <functional>

#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "model/settings_sync_failure.hpp"

// The sync step after the launcher itself edited an instance's game file (the saved-server list):
// when the instance shares that kind, the shared copy takes the edit at once. Until the
// settings-sync engine fills it, no instance shares anything and the step does nothing.
namespace quarnel::settings_sync {

struct EditSyncInput {
  std::filesystem::path app_dir;
  std::filesystem::path instance_dir;
  std::filesystem::path versions_dir;
  instances::InstanceFile instance;
};

using EditSyncHook = std::function<Result<void>(const EditSyncInput&, Kind)>;

// Installs the engine's step and answers the previous one (tests put it back).
EditSyncHook replace_edit_sync_hook(EditSyncHook hook);

// Blocking.
Result<void> sync_kind_if_shared(const EditSyncInput& in, Kind kind);

}  // namespace quarnel::settings_sync
