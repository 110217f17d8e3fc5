#include "instances/import/run.hpp"

#include <chrono>

#include "data_root/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/import/common.hpp"
#include "ipc/record.hpp"
#include "instances/instance_file.hpp"
#include "instances/instance_summary.hpp"
#include "instances/manage.hpp"
#include "instances/path_safety.hpp"
#include "instances/store.hpp"
#include "mods/installed_registry.hpp"
#include "mods/key_store.hpp"
#include "mods/platform.hpp"
#include "mods/summary_cache.hpp"
#include "process/instance_claims.hpp"
#include "util/utf8.hpp"
#include "verify/scan.hpp"
#include "versions/manifest.hpp"

namespace quarnel::instances::import {

namespace {

bool sha1_equal(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::uint32_t count_untracked(const fs::path& registry) {
  auto guard = mods::lock_registry(registry);
  auto loaded = mods::load_installed_registry(registry);
  if (!loaded) return 0;
  std::uint32_t n = 0;
  for (const mods::InstalledMod& m : loaded->mods) n += m.source ? 0 : 1;
  return n;
}

}  // namespace

bool version_installed_here(const fs::path& versions_dir, std::string_view version) {
  if (validate_segment(version)) return false;
  std::error_code ec;
  fs::directory_iterator it(versions_dir, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      diag::write("instances: could not read " + versions_dir.string() + " to look for Minecraft " +
                     std::string(version) + ": " + os_error_text(ec));
    }
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (it->path().filename().native() != version) continue;
    const std::string v(version);
    return is_file_at(it->path() / (v + ".json")) && is_file_at(it->path() / (v + ".jar"));
  }
  return false;
}

Result<std::string> check_import_mc_version(std::string_view version, const fs::path& versions_dir) {
  const std::string trimmed(util::trim_white_space(version));
  if (trimmed.empty()) return error::fail(error::variants::McVersionRequired{});
  auto list = versions::fetch_version_manifest();
  if (list) {
    for (const auto& entry : *list) {
      if (entry.id == trimmed) return trimmed;
    }
    return error::fail(error::variants::McVersionUnlisted{.mc_version = trimmed});
  }
  const auto* network = list.error().get<error::variants::Network>();
  if (!network) return error::fail(std::move(list.error()));
  diag::write("versions: could not load Mojang's version list from " + network->url + ": " +
                 network->details);
  if (version_installed_here(versions_dir, trimmed)) {
    diag::write("instances: accepted Minecraft " + trimmed +
                   " for an import without Mojang's version list: it is installed here");
    return trimmed;
  }
  return error::fail(error::variants::McVersionUnchecked{});
}

Result<std::uint32_t> record_imported_mods(const fs::path& instance_dir, const fs::path& mods_dir,
                                           const std::vector<KnownMod>& known,
                                           const IdentifyContext& context) {
  const std::string now = mods::rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  std::vector<mods::InstalledMod> rows;
  if (auto entries = list_folder(mods_dir)) {
    for (const fs::directory_entry& e : *entries) {
      if (e.path().extension().native() != ".jar" || !is_file_at(e.path())) continue;
      auto sha1 = verify::hash_file_sha1(e.path());
      if (!sha1) continue;
      mods::InstalledMod row;
      row.filename = last_component_text(e.path());
      row.sha1 = *sha1;
      for (const KnownMod& k : known) {
        if (k.filename == row.filename) {
          row.source = k.source;
          row.project_id = k.project_id;
          row.version_id = k.version_id;
          break;
        }
      }
      row.name = row.filename;
      row.installed_at = now;
      rows.push_back(std::move(row));
    }
  }
  const fs::path registry = mods::registry_file_path(instance_dir);
  {
    auto guard = mods::lock_registry(registry);
    auto loaded = mods::load_installed_registry(registry);
    if (!loaded) return error::fail(std::move(loaded.error()));
    for (mods::InstalledMod& row : rows) {
      std::erase_if(loaded->mods,
                    [&](const mods::InstalledMod& m) { return sha1_equal(m.sha1, row.sha1); });
      loaded->mods.push_back(std::move(row));
    }
    if (auto saved = mods::save_installed_registry(registry, *loaded); !saved) {
      return error::fail(std::move(saved.error()));
    }
  }
  // Identification is best effort: whatever it cannot match stays untracked.
  std::vector<mods::InstalledMod> candidates;
  {
    auto guard = mods::lock_registry(registry);
    if (auto listed = mods::load_installed_registry(registry)) {
      for (const mods::InstalledMod& m : listed->mods) {
        if (!m.source && !m.enrich_attempted) candidates.push_back(m);
      }
    }
  }
  if (!candidates.empty()) {
    std::optional<InstancePlatform> platform;
    if (auto text = read_utf8_file(instance_dir / "instance.json")) {
      if (auto record = ipc::read_record<InstanceFile>(*text, "<instance_json>")) {
        platform = InstancePlatform{record->mc_version, record->loader};
      }
    }
    static_cast<void>(identify_by_hash(instance_dir, candidates, platform, context));
  }
  return count_untracked(registry);
}

Error rollback_partial_import(const fs::path& instance_dir, Error cause) {
  std::error_code ec;
  fs::remove_all(instance_dir, ec);
  if (!ec || !fs::exists(instance_dir)) return cause;
  const std::string removal = os_error_text(ec);
  diag::write("import: rollback failed for " + instance_dir.string() + ": " + removal +
                 " (import failed: " + cause.message() + ")");
  return error::variants::Io{
      .path = instance_dir.string(),
      .details = cause.message() + "; removing the partly-imported instance also failed (" +
                 removal + ") — a partial instance remains at this path"};
}

Result<RorodozuImportOutcome> import_pipeline_run(const data_root::DataRoot& root,
                                                  const ImportRequest& request,
                                                  const ProgressSink& progress) {
  auto send = [&](ImportProgress message) {
    if (progress) progress(message);
  };
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  // The name is checked before anything is written.
  if (auto named = check_instance_name(request.target_name); !named) {
    return error::fail(std::move(named.error()));
  }
  ForeignInstance foreign = request.foreign;
  if (request.mc_version_override) foreign.mc_version = *request.mc_version_override;
  if (request.loader_override) {
    foreign.loader = *request.loader_override;
    foreign.loader_version = request.loader_version_override;
  }
  auto version = check_import_mc_version(foreign.mc_version, root.versions_dir());
  if (!version) return error::fail(std::move(version.error()));
  foreign.mc_version = *version;

  const auto ram = total_ram_mb();
  const NewInstancePlan plan = plan_new_instance(foreign, request.selected, request.target_name,
                                                 1024, heap_ceiling_mb(ram), default_heap_mb(ram));
  const IdentifyContext context{mods::curseforge_key(), std::string(mods::kModrinthApi),
                                std::string(mods::kCurseForgeApi)};

  send({ImportProgress::CreatingInstance{plan.name}});
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ImportProvenance provenance{.rorodozu = foreign.source,
                              .source_name = foreign.name,
                              .source_path = lossy_text(foreign.root),
                              .imported_unix_ms = now_ms > 0 ? static_cast<double>(now_ms) : 0};
  auto made = write_new_instance(root, NewInstance{.name = plan.name,
                                                   .mc_version = plan.mc_version,
                                                   .loader = plan.loader,
                                                   .loader_version = plan.loader_version,
                                                   .max_heap_mb = plan.max_heap_mb,
                                                   .origin = {},
                                                   .imported_from = provenance,
                                                   .created_from_server = {}});
  if (!made) return error::fail(std::move(made.error()));
  const std::string id = made->id;
  auto instance_dir = root.instance_dir(id);
  if (!instance_dir) {
    return error::fail(error::variants::Io{.path = "<instance_dir>", .details = "unresolved"});
  }
  // Held until the end, so nothing launches, renames or deletes the instance half-copied.
  auto claim = process::claim_write(id);
  if (!claim) return error::fail(rollback_partial_import(*instance_dir, std::move(claim.error())));
  const fs::path game_dir = *instance_dir / ".minecraft";

  {
    auto record = load_instance_file(root, id);
    if (!record) return error::fail(rollback_partial_import(*instance_dir, std::move(record.error())));
    record->extra_jvm_args = plan.extra_jvm_args;
    if (auto stored = store_instance_file(root, *record); !stored) {
      return error::fail(rollback_partial_import(*instance_dir, std::move(stored.error())));
    }
  }

  bool with_mods = false;
  for (ContentCategory category : plan.selected) {
    auto copied = copy_category(fs::path(foreign.minecraft_dir), game_dir, category,
                                [&](std::uint32_t current, std::uint32_t total) {
                                  send({ImportProgress::Copying{category, current, total}});
                                });
    if (category == ContentCategory::Mods) {
      with_mods = true;
      if (!copied) return error::fail(rollback_partial_import(*instance_dir, std::move(copied.error())));
    } else if (!copied) {
      diag::write("import: " + std::string(category_log_name(category)) +
                     " was not copied: " + copied.error().message());
    }
  }
  std::uint32_t untracked = 0;
  if (with_mods) {
    send({ImportProgress::RecoveringIdentities{}});
    auto recorded = record_imported_mods(*instance_dir, game_dir / "mods", foreign.known_mods, context);
    // A failed record would leave jars nobody knows about: undo like a failed Mods copy.
    if (!recorded) return error::fail(rollback_partial_import(*instance_dir, std::move(recorded.error())));
    untracked = *recorded;
  }
  send({ImportProgress::Done{}});
  auto loaded = load_instance_with_status(root, id);
  if (!loaded) return error::fail(std::move(loaded.error()));
  loaded->has_icon = false;
  return RorodozuImportOutcome{std::move(*loaded), untracked};
}

}  // namespace quarnel::instances::import
