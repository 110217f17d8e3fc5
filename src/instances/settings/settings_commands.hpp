#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/settings/app_file.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/gpu_store.hpp"

// The commands that read and change app.json's app-level settings.
namespace quarnel::instances {

// The whole app.json; the default record on a fresh root, where nothing is created.
Result<instances::AppFile> app_settings_get(core::App& app);

// Merges the patch into the stored general block under app.json's lock and answers the block
// as persisted; the follow-ups run after the lock is released and before the answer.
Result<instances::GeneralSettings> app_settings_patch_general(
    core::App& app, instances::GeneralSettingsPatch patch);

// Records the launcher version on which the onboarding tour ended.
Result<std::monostate> app_settings_mark_tour_completed(core::App& app, std::string version);

// Work that follows every persisted settings patch: the GPU preference of the managed Java
// runtimes (from the preference before the merge to the one after) and the presence worker.
// Runs outside app.json's lock and never fails the command. Start-up installs it; returns the
// previous one.
using SettingsFollowUp =
    std::function<void(instances::GpuPreference before, const instances::GeneralSettings& merged)>;
SettingsFollowUp set_settings_follow_up(SettingsFollowUp follow_up);

// The GPU part of the follow-up: the preference goes to the root's managed Java runtimes
// through `store`, which the follow-up keeps alive.
SettingsFollowUp gpu_settings_follow_up(data_root::DataRoot root,
                                        std::shared_ptr<platform::GpuValueStore> store);

void register_settings_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
