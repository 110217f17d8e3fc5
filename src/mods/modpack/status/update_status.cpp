/*
 * Finds out whether an instance's pack has a newer version. check_pack_update loads the instance
 * record, lets plan_update_check decide whether anything can be asked, fetches the project's
 * versions from the pack source and passes them to pick_update. check_pack_updates does this for
 * many ids on several threads, which share an index and a result list under one mutex. An
 * unreadable record is an error from the single check but becomes a CheckFailed entry in a batch,
 * so one bad instance does not end the others' checks.
 */
#include "mods/modpack/status/update_status.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "instances/store.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/source/pack_source.hpp"

namespace quarnel::mods::modpack {

std::variant<NotCheckableReason, UpdateCheckTarget> plan_update_check(
    const std::optional<ModSource>& source, const std::optional<std::string>& project_id,
    const std::optional<std::string>& version_id, bool has_curseforge_key) {
  if (!source) return NotCheckableReason::NotAPack;
  // Tested before the key, because a stored key would not make a pack without project or version
  // checkable.
  if (!project_id || !version_id) return NotCheckableReason::NoProvenance;
  if (*source == ModSource::Curseforge && !has_curseforge_key) return NotCheckableReason::NeedsCurseforgeKey;
  return UpdateCheckTarget{*source, *project_id, *version_id};
}

std::optional<ModpackVersionEntry> pick_update(const std::vector<ModpackVersionEntry>& versions,
                                               std::string_view installed_version_id) {
  if (versions.empty()) return std::nullopt;
  // Sorting pointers leaves the caller's list in its order and copies no entries; only the chosen
  // one is copied on return.
  std::vector<const ModpackVersionEntry*> order;
  for (const auto& v : versions) order.push_back(&v);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return a->date_published > b->date_published;
  });
  if (order.front()->id == installed_version_id) return std::nullopt;
  return *order.front();
}

Result<ModpackUpdateStatus> check_pack_update(const data_root::DataRoot& root, std::string_view instance_id,
                                              const ModpackEndpoints& endpoints) {
  auto record = instances::load_instance_file(root, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  const bool has_key = stored_curseforge_key().has_value();
  const auto plan =
      plan_update_check(record->mrpack_source, record->mrpack_project_id, record->mrpack_version_id, has_key);
  // Returns before any catalogue request is made.
  if (const auto* reason = std::get_if<NotCheckableReason>(&plan))
    return ModpackUpdateStatus{ModpackUpdateStatus::NotCheckable{.reason = *reason}};
  const auto& target = std::get<UpdateCheckTarget>(plan);
  auto versions = pack_source_for(target.source, endpoints)->versions(target.project_id);
  if (!versions) return ModpackUpdateStatus{ModpackUpdateStatus::CheckFailed{error::error_display(versions.error())}};
  if (auto newer = pick_update(*versions, target.installed_version_id))
    return ModpackUpdateStatus{ModpackUpdateStatus::UpdateAvailable{std::move(*newer)}};
  return ModpackUpdateStatus{ModpackUpdateStatus::UpToDate{}};
}

std::vector<ModpackInstanceUpdate> check_pack_updates(const data_root::DataRoot& root,
                                                      const std::vector<std::string>& instance_ids,
                                                      const ModpackEndpoints& endpoints) {
  std::vector<ModpackInstanceUpdate> done;
  std::mutex mutex;
  std::size_t next = 0;
  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex);
        if (next == instance_ids.size()) return;
        index = next++;
      }
      // Runs outside the lock so that checks overlap; the index taken above belongs to this worker
      // alone.
      const std::string& id = instance_ids[index];
      auto status = check_pack_update(root, id, endpoints);
      ModpackInstanceUpdate entry{
          id, status ? std::move(*status)
                     : ModpackUpdateStatus{ModpackUpdateStatus::CheckFailed{error::error_display(status.error())}}};
      std::lock_guard lock(mutex);
      done.push_back(std::move(entry));
    }
  };
  std::vector<std::jthread> workers;
  // Two ids start two threads; an empty batch starts none and returns an empty list.
  const std::size_t count = std::min(kUpdateChecksInFlight, instance_ids.size());
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  // Destroying a jthread joins it, so all entries are in `done` before it is returned.
  workers.clear();
  return done;
}

}  // namespace quarnel::mods::modpack
