/*
 * Serves the settings commands by reading or updating `app.json` and answering the stored result.
 * A general patch notes the old GPU preference and merges within one update, then hands both sides
 * to a process-wide follow-up; the tour mark uses the same updater but runs no follow-up. The
 * follow-up sits in a single slot with its own mutex: the setter swaps it, and each patch copies
 * it out before calling it.
 */
#include "instances/settings/settings_commands.hpp"

#include <mutex>
#include <optional>

#include "instances/settings/gpu_follow_up.hpp"

namespace quarnel::instances {

namespace {

std::mutex& follow_up_mutex() {
  static std::mutex m;
  return m;
}

SettingsFollowUp& follow_up() {
  static SettingsFollowUp f;
  return f;
}

}  // namespace

SettingsFollowUp set_settings_follow_up(SettingsFollowUp next) {
  std::lock_guard lock(follow_up_mutex());
  // The swap leaves the previous callable in `next`, so it is handed back to the caller and not
  // destroyed under the mutex.
  std::swap(follow_up(), next);
  return next;
}

SettingsFollowUp gpu_settings_follow_up(data_root::DataRoot root,
                                        std::shared_ptr<platform::GpuValueStore> store) {
  return [root = std::move(root), store = std::move(store)](
             instances::GpuPreference before, const instances::GeneralSettings& merged) {
    instances::follow_gpu_preference(root, *store, before, merged.gpu_preference);
  };
}

Result<instances::AppFile> app_settings_get(core::App& app) {
  return instances::read_app_json(app.data_root().app_file());
}

Result<instances::GeneralSettings> app_settings_patch_general(
    core::App& app, instances::GeneralSettingsPatch patch) {
  std::optional<instances::GpuPreference> before;
  auto record =
      instances::update_app_file(app.data_root().app_file(), [&](instances::AppFile& file) {
        // Must be taken before the merge on the next line overwrites the stored block.
        before = file.general.gpu_preference;
        file.general = instances::merge_general_patch(file.general, patch);
        return true;  // written on every call, also when nothing changed
      });
  if (!record) return error::fail(std::move(record.error()));
  SettingsFollowUp run;
  {
    std::lock_guard lock(follow_up_mutex());
    // Copied so that the call below runs without this mutex. A follow-up may then install another
    // one without deadlocking, and a slow one does not hold up the setter.
    run = follow_up();
  }
  // The slot is empty until something is installed, and calling an empty std::function would
  // throw.
  if (run) run(*before, record->general);
  return std::move(record->general);
}

Result<std::monostate> app_settings_mark_tour_completed(core::App& app, std::string version) {
  auto record =
      instances::update_app_file(app.data_root().app_file(), [&](instances::AppFile& file) {
        file.onboarding.tour_completed_version = version;
        return true;
      });
  if (!record) return error::fail(std::move(record.error()));
  return std::monostate{};
}

void register_settings_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&app_settings_get>(
      "app_settings_get", ipc::Mode::Async, {"app"},
      " Reads the persisted app-level settings. A fresh installation without `app.json` gets\n"
      " the default record, and nothing is created."));
  registry.add(ipc::def_command<&app_settings_mark_tour_completed>(
      "app_settings_mark_tour_completed", ipc::Mode::Async, {"app", "version"},
      " Records that the onboarding tour was finished or skipped on launcher `version`,\n"
      " replacing any version stored before."));
  registry.add(ipc::def_command<&app_settings_patch_general>(
      "app_settings_patch_general", ipc::Mode::Async, {"app", "patch"},
      " Persists a field-level change to the general settings and returns the block as\n"
      " persisted, which the front end takes as the truth.\n"
      "\n"
      " Absent and `null` members leave a field unchanged; an unknown member rejects the\n"
      " whole patch before `app.json` is read."));
}

}  // namespace quarnel::instances
