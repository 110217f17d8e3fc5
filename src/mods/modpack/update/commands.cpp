#include "mods/modpack/update/commands.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_files.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/modpack/source/stage.hpp"
#include "mods/modpack/update/apply.hpp"
#include "mods/modpack/update/diff.hpp"
#include "mods/modpack/update/reimport.hpp"
#include "mods/txn/txn.hpp"
#include "network/jar_cache.hpp"
#include "network/throttle.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/free_in_background.hpp"
#include "util/safe_id.hpp"
#include "worlds/backups.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

template <class V>
ModpackProgress phase(V value) {
  return ModpackProgress{std::move(value)};
}

struct UpdateInputs {
  instances::InstanceFile record;
  PackOrigin origin;
  ModpackSummary summary;
  ModpackUpdateDiff diff;
};

// The record, the pack origin and the new version's summary: nothing is changed.
// `registry_read` is called once the pack origin is read; the pack file is read meanwhile.
Result<UpdateInputs> read_update_inputs(const data_root::DataRoot& root, const util::SafeName& id,
                                        const fs::path& pack_file, const ModpackEndpoints& endpoints,
                                        const std::function<void()>& registry_read = {}) {
  // The pack is read while the instance's records are.
  std::optional<Result<ModpackSummary>> summary;
  std::jthread pack([&, key = stored_curseforge_key()] {
    summary.emplace(inspect_pack_file(pack_file, endpoints, key));
  });
  auto record = instances::load_instance_file(root, id.str());
  if (!record) return error::fail(std::move(record.error()));
  auto registry = read_installed_registry(root.instance_dir(id));
  if (!registry) return error::fail(std::move(registry.error()));
  if (!registry->pack_origin) return error::fail(v::ModsNotFound{.platform = "pack_origin"});
  if (registry_read) registry_read();
  pack.join();
  if (!*summary) return error::fail(std::move(summary->error()));
  auto diff = compute_update_diff(**summary, *registry->pack_origin, record->mc_version, record->loader,
                                  record->loader_version);
  return UpdateInputs{std::move(*record), std::move(*registry->pack_origin), std::move(**summary), std::move(diff)};
}

// Every added or changed file brought into the jar cache: eight at a time first, then one by one
// in order for the counted pass. A file known by its MD5 is checked by it and re-keyed by the
// SHA-1 its bytes have, which phase 2 places it by. The jars' manifests are read as each one
// arrives, for phase 2's inert-jar check.
Result<void> fetch_update_files(const fs::path& data_root, ModpackUpdateDiff& diff, const ModpackProgressSink& send,
                                const InstallProgressSink& ticks, std::vector<ModpackFile>& seeded,
                                KnownJarMetas& metas) {
  std::vector<ModpackFile*> list;
  for (auto& f : diff.added) list.push_back(&f);
  for (auto& u : diff.updated) list.push_back(&u.new_file);
  std::vector<ModpackFile> warm;
  std::set<std::string> jar_shas;
  for (const auto* f : list) {
    warm.push_back(*f);
    if (f->install_path.starts_with("mods/") && f->filename.ends_with(".jar")) jar_shas.insert(util::ascii_lower(f->sha1));
  }
  std::mutex metas_mutex;
  prefetch_pack_files(data_root, warm, [&](const std::string& sha1, const fs::path& entry) {
    const std::string key = util::ascii_lower(sha1);
    if (!jar_shas.contains(key)) return;
    auto meta = local::jar_loader_family(entry);
    std::lock_guard lock(metas_mutex);
    metas[key] = meta ? std::optional(std::move(*meta)) : std::nullopt;
  });
  const auto total = static_cast<std::uint32_t>(list.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    ModpackFile& file = *list[i];
    send(phase(ModpackProgress::InstallingFile{i + 1, total, file.name}));
    if (file.md5) {
      auto seeded_file = seed_md5_file(data_root, file);
      if (!seeded_file) return error::fail(std::move(seeded_file.error()));
      file = std::move(*seeded_file);
      seeded.push_back(file);
      continue;
    }
    auto cached = network::fetch_to_cache(data_root, file.url, util::ascii_lower(file.sha1), "modpacks", file.size,
                                          cache_ticks(ticks));
    if (!cached) return error::fail(std::move(cached.error()));
  }
  return {};
}

bool has_md5_file(const ModpackUpdateDiff& diff) {
  return std::any_of(diff.added.begin(), diff.added.end(), [](const ModpackFile& f) { return f.md5.has_value(); }) ||
         std::any_of(diff.updated.begin(), diff.updated.end(),
                     [](const ModpackUpdateEntry& u) { return u.new_file.md5.has_value(); });
}

// The new summary's MD5 files by the SHA-1 of their bytes, as the origin keeps them: a
// downloaded one by what its download gave, an unchanged one by the old origin's.
void key_md5_files_by_sha1(ModpackSummary& summary, const PackOrigin& old_origin,
                           const std::vector<ModpackFile>& seeded) {
  for (auto& file : summary.files) {
    if (!file.md5) continue;
    const std::string md5 = *file.md5;
    for (const auto& s : seeded) {
      if (util::ascii_iequals(s.version_id, md5) && s.install_path == file.install_path) {
        file = s;
        break;
      }
    }
    if (!file.md5) continue;
    for (const auto& old : old_origin.files) {
      if (util::ascii_iequals(old.version_id, md5)) {
        file.sha1 = old.sha1;
        file.md5.reset();
        break;
      }
    }
  }
}

// Every world zipped into backups/<world> before anything changes.
Result<void> back_up_worlds(const fs::path& instance_dir, const ModpackProgressSink& send) {
  auto worlds = worlds::world_names_in(instance_dir / ".minecraft" / "saves");
  if (!worlds) return error::fail(std::move(worlds.error()));
  const auto total = static_cast<std::uint32_t>(worlds->size());
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::string& name = (*worlds)[i].folder_name;
    send(phase(ModpackProgress::BackingUpWorld{i + 1, total, name}));
    auto written = worlds::write_world_backup(instance_dir / ".minecraft" / "saves" / name, name,
                                              instance_dir / "backups" / name, std::chrono::system_clock::now());
    if (!written) return error::fail(std::move(written.error()));
  }
  return {};
}

}  // namespace

Result<ModpackUpdateDiff> compute_pack_update(const data_root::DataRoot& root, const std::string& instance_id,
                                              const fs::path& pack_file, const ModpackEndpoints& endpoints) {
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(v::InstanceNotFound{.id = instance_id});
  auto inputs = read_update_inputs(root, *id, pack_file, endpoints);
  if (!inputs) return error::fail(std::move(inputs.error()));
  return std::move(inputs->diff);
}

Result<ModpackUpdateOutcome> apply_update(core::App& app, const ApplyUpdateRequest& request,
                                          const ModpackEndpoints& endpoints, const ModpackProgressSink& progress,
                                          const InstallProgressSink& ticks) {
  const auto& root = app.data_root();
  // Declared first, so a staged file goes after the claim is given back, on every way out.
  StagedFileGuard staged(is_inside_modpack_stage(root, request.pack_file));
  auto send = [&](ModpackProgress message) {
    if (progress) progress(std::move(message));
  };
  const auto id = root.instance_name(request.instance_id);
  if (!id) return error::fail(v::InstanceNotFound{.id = request.instance_id});
  std::optional<process::MaintenanceClaim> claim;
  {
    auto taken = process::claim_write(id->str());
    if (!taken) return error::fail(std::move(taken.error()));
    claim.emplace(std::move(*taken));
  }
  const fs::path instance_dir = root.instance_dir(*id);
  const fs::path data_dir = root.app_dir();
  // The mods as the folder has them, listed while the pack is read (after the pack origin: both
  // take the registry's lock); the plan starts from them.
  std::optional<Result<std::vector<InstalledMod>>> listed;
  std::jthread listing;
  const auto rows = [&] {
    if (listing.joinable()) listing.join();
    return std::move(*listed);
  };
  auto inputs = read_update_inputs(root, *id, request.pack_file, endpoints, [&] {
    listing = std::jthread([&] { listed.emplace(list_installed(instance_dir)); });
  });
  if (!inputs) return error::fail(std::move(inputs.error()));

  // Held from the downloads to the last placement, so emptying the cache cannot come between.
  network::JarCacheHold hold;
  // The plan reads only the instance, so it is made and its record written while the files
  // download; files known by their MD5 get their SHA-1 only from the download, so such a plan
  // waits for it.
  txn::TxnLock lock = txn::lock_txn_dir(instance_dir);
  std::optional<Result<BegunPackUpdate>> begun;
  std::vector<ModpackFile> seeded;
  KnownJarMetas fetched_metas;
  Result<void> fetched;
  {
    std::jthread downloads(
        [&] { fetched = fetch_update_files(data_dir, inputs->diff, send, ticks, seeded, fetched_metas); });
    if (!has_md5_file(inputs->diff))
      begun.emplace(begin_pack_update(std::move(lock), inputs->diff, inputs->origin, inputs->summary,
                                      request.new_version_id, rows()));
  }
  // A failure before any step of the transaction changed nothing: the record is dropped.
  const auto stop = [&](Error cause) -> Result<ModpackUpdateOutcome> {
    if (begun && *begun) abandon_pack_update(std::move(**begun));
    return error::fail(std::move(cause));
  };
  if (!fetched) return stop(std::move(fetched.error()));
  key_md5_files_by_sha1(inputs->summary, inputs->origin, seeded);
  if (request.backup_worlds) {
    if (auto backed = back_up_worlds(instance_dir, send); !backed) return stop(std::move(backed.error()));
  }
  send(phase(ModpackProgress::ApplyingChanges{}));
  if (!begun)
    begun.emplace(begin_pack_update(std::move(lock), inputs->diff, inputs->origin, inputs->summary,
                                    request.new_version_id, rows()));
  const std::string from_version = inputs->origin.version;
  const std::string pack_name = inputs->origin.project_name;
  const auto affected = static_cast<std::uint32_t>(inputs->diff.added.size() + inputs->diff.removed.size() +
                                                   inputs->diff.updated.size());
  // The report is written once the files are placed, while the transaction closes: until the
  // journal names it, which happens only once the update is closed and the report written, no
  // one reads it, so a crash in between leaves an unread file that rotation removes, and an
  // update undone after all removes it.
  std::optional<instances::TaskReport> report;
  std::future<void> report_written;
  const auto write_report = [&](const std::vector<instances::TaskDetail>& details) {
    report.emplace(instances::new_report(details));
    report_written = std::async(std::launch::async, [&] { instances::persist_report(instance_dir, *report); });
  };
  const std::string to_version = inputs->summary.version;
  PackUpdateRequest update{.data_root = data_dir,
                           .instance_dir = instance_dir,
                           .diff = std::move(inputs->diff),
                           .summary = std::move(inputs->summary),
                           .old_origin = std::move(inputs->origin),
                           .new_version_id = request.new_version_id,
                           .ticks = ticks,
                           .fetched_metas = std::move(fetched_metas),
                           .on_placed = write_report};
  auto applied = *begun ? apply_pack_update(std::move(**begun), update)
                        : Result<PackUpdateApplied>(error::fail(std::move(begun->error())));
  util::free_in_background(std::move(update));
  if (!applied) {
    if (report_written.valid()) report_written.wait();
    if (report)
      if (const auto task = util::SafeName::from(report->task_id)) {
        std::error_code ec;
        fs::remove(instances::report_path(instance_dir, *task), ec);
      }
    // Whatever the undo put back, the mod list is read again.
    (void)ipc::emit(app.events(), ModsReconciled{id->str()});
    return error::fail(std::move(applied.error()));
  }
  auto view = instances::load_instance_with_status(root, id->str());
  if (!view) return error::fail(std::move(view.error()));
  namespace journal = instances::journal;
  if (report_written.valid()) report_written.wait();
  journal::journal_record(instance_dir, journal::JournalEvent{journal::JournalEvent::Content{
                                            .action = journal::ContentAction::ModpackUpdated,
                                            .subject = pack_name,
                                            .from_version = from_version,
                                            .to_version = to_version,
                                            .affected = affected,
                                            .report_id = report ? std::optional(report->task_id) : std::nullopt}});
  claim.reset();
  send(phase(ModpackProgress::Done{}));
  return ModpackUpdateOutcome{.instance = std::move(*view),
                              .inert_loader_jars = std::move(applied->inert_loader_jars),
                              .details = std::move(applied->details)};
}

Result<ModpackUpdateDiff> modpack_compute_update(core::App& app, std::string instance_id, std::string mrpack_path) {
  return network::run_in_foreground(
      [&] { return compute_pack_update(app.data_root(), instance_id, mrpack_path, ModpackEndpoints{}); });
}

Result<ModpackUpdateOutcome> modpack_apply_update(core::App& app, std::string instance_id, std::string mrpack_path,
                                                  std::string new_version_id, bool backup_worlds,
                                                  ipc::Channel<ModpackProgress> on_progress,
                                                  ipc::Channel<ProgressTick> on_install_progress) {
  const ApplyUpdateRequest request{.instance_id = std::move(instance_id), .pack_file = mrpack_path,
                                   .new_version_id = std::move(new_version_id), .backup_worlds = backup_worlds};
  return network::run_in_foreground([&] {
    return apply_update(app, request, ModpackEndpoints{},
                        [&](ModpackProgress message) { on_progress.send(message); },
                        channel_sink(on_install_progress));
  });
}

Result<std::monostate> modpack_reimport_overrides(core::App& app, std::string instance_id,
                                                  ipc::Channel<ModpackProgress> on_progress) {
  auto done = network::run_in_foreground([&] {
    return reimport_overrides(app, instance_id, ModpackEndpoints{},
                              [&](ModpackProgress message) { on_progress.send(message); });
  });
  if (!done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

void register_pack_update_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&modpack_compute_update>(
      "modpack_compute_update", Mode::Async, {"app", "instance_id", "mrpack_path"},
      " What moving the instance to the staged pack version would add, remove and replace.\n"
      " Reads only: the staged file stays for `modpack_apply_update`."));
  registry.add(ipc::def_command<&modpack_apply_update>(
      "modpack_apply_update", Mode::Async,
      {"app", "instance_id", "mrpack_path", "new_version_id", "backup_worlds", "on_progress",
       "on_install_progress"},
      " Moves the instance to the staged pack version, all or nothing: downloads first, then\n"
      " (with `backup_worlds`) a backup of every world, then the files in one step that is\n"
      " undone on failure and after a crash. The overrides are not touched. A staged file is\n"
      " deleted when the command returns; a file the user picked never is."));
  registry.add(ipc::def_command<&modpack_reimport_overrides>(
      "modpack_reimport_overrides", Mode::Async, {"app", "instance_id", "on_progress"},
      " Writes the pack's overrides into the instance again from the installed version's\n"
      " archive (Modrinth packs only). Installed mods are neither added nor removed."));
}

}  // namespace quarnel::mods::modpack
