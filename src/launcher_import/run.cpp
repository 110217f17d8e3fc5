/*
 * Imports a foreign instance: checks the request, creates a new instance, copies the chosen
 * content into it and records its mods. import_pipeline_run drives the steps, and their order
 * matters. Checks come before anything is created, the write claim before any copying, and the
 * recording after the jars are in place. Once the instance folder is known, a failed claim,
 * settings update, Mods copy or mod record goes through rollback_partial_import, while another
 * category that fails is only logged. Mod identification works on the saved registry and cannot
 * fail the import.
 */
#include "launcher_import/run.hpp"

#include <algorithm>
#include <chrono>

#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "instances/instance_file.hpp"
#include "instances/instance_summary.hpp"
#include "instances/manage.hpp"
#include "instances/paths/path_safety.hpp"
#include "instances/store.hpp"
#include "ipc/record.hpp"
#include "launcher_import/common.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/identity/enrich.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "process/instance_claims.hpp"
#include "servers/records/server_names.hpp"
#include "util/parallel_for.hpp"
#include "util/utf8.hpp"
#include "verify/scan.hpp"
#include "versions/manifest.hpp"

namespace quarnel::launcher_import {

namespace {

// Hex digests from different sources may differ in letter case only.
bool sha1_equal(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Takes the registry lock itself, so it must not be called while the caller holds it. An
// unreadable registry counts as 0 instead of failing the import.
std::uint32_t count_untracked(const fs::path& registry) {
  auto guard = mods::lock_registry(registry);
  auto loaded = mods::load_installed_registry(registry);
  if (!loaded) return 0;
  std::uint32_t n = 0;
  for (const mods::InstalledMod& m : loaded->mods) n += m.source ? 0 : 1;
  return n;
}

// One category with the clone's copy; on failure what it copied of that category goes again, so
// no half world stays behind.
Result<void> copy_import_category(const fs::path& from, const fs::path& to,
                                  ContentCategory category,
                                  const instances::CategorySink& progress) {
  const fs::path dst = to / category_rel_path(category);
  std::error_code ec;
  // symlink_status sees a dangling link as existing. A status that cannot be read also counts as
  // existing, which keeps the remove_all below for places known to have been absent.
  const bool existed = fs::symlink_status(dst, ec).type() != fs::file_type::not_found;
  std::vector<fs::path> before;
  // The listing has to be taken before the copy; afterwards old and new files could not be told
  // apart.
  if (existed && category != ContentCategory::OptionsTxt) {
    if (auto listed = instances::list_files_recursive(dst)) before = std::move(*listed);
  }
  auto copied = copy_category(from, to, category, progress);
  if (copied) return {};
  // Clean-up errors go into a variable of their own and are dropped, so the caller gets the reason
  // the copy failed.
  std::error_code rec;
  if (!existed) {
    fs::remove_all(dst, rec);
  } else if (category != ContentCategory::OptionsTxt) {
    // binary_search needs sorted input. Both listings are relative to `dst`, so entries compare
    // directly: with {a} before and {a, b} now, only b is removed.
    std::sort(before.begin(), before.end());
    if (auto now = instances::list_files_recursive(dst)) {
      for (const fs::path& rel : *now) {
        if (!std::binary_search(before.begin(), before.end(), rel)) fs::remove(dst / rel, rec);
      }
    }
  }
  return error::fail(std::move(copied.error()));
}

}  // namespace

// Decides whether a version may be accepted without Mojang's list. The name is validated first,
// because it becomes part of file names below.
bool version_installed_here(const fs::path& versions_dir, std::string_view version) {
  if (instances::validate_segment(version)) return false;
  std::error_code ec;
  fs::directory_iterator it(versions_dir, ec);
  if (ec) {
    // A missing versions folder is normal on a new setup and is not logged; other errors are, but
    // the answer is still no.
    if (ec != std::errc::no_such_file_or_directory) {
      diag::write("instances: could not read " + versions_dir.string() + " to look for Minecraft " +
                  std::string(version) + ": " + os_error_text(ec));
    }
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    // Names from the listing are compared exactly, so on a file system that ignores case
    // "1.21-PRE1" does not pass for "1.21-pre1".
    if (it->path().filename().native() != version) continue;
    const std::string v(version);
    // Both files must be there, for example "1.20.1/1.20.1.json" and "1.20.1/1.20.1.jar"; a
    // version with only its JSON does not count as installed.
    return is_file_at(it->path() / (v + ".json")) && is_file_at(it->path() / (v + ".jar"));
  }
  return false;
}

// Returns the trimmed version, which callers should use from then on. When Mojang's list is
// available it has the last word: an unlisted version is refused even if it is installed here.
Result<std::string> check_import_mc_version(std::string_view version,
                                            const fs::path& versions_dir) {
  const std::string trimmed(util::trim_white_space(version));
  if (trimmed.empty()) return error::fail(error::variants::McVersionRequired{});
  auto list = versions::fetch_version_manifest();
  if (list) {
    for (const auto& entry : *list) {
      if (entry.id == trimmed) return trimmed;
    }
    return error::fail(error::variants::McVersionUnlisted{.mc_version = trimmed});
  }
  Error failure = servers::records::mc_version_list_failure(std::move(list.error()));
  // Only a list that could not be checked opens the way to the local test; a failure of another
  // kind is returned as it is.
  if (failure.kind() != error::ErrorKind::McVersionUnchecked) return error::fail(std::move(failure));
  if (version_installed_here(versions_dir, trimmed)) {
    diag::write("instances: accepted Minecraft " + trimmed +
                " for an import without Mojang's version list: it is installed here");
    return trimmed;
  }
  return error::fail(std::move(failure));
}

// Works in three stages: hash the jars, merge their rows into the registry, then try to identify
// those without a source. Returns how many rows of the registry remain without one.
Result<std::uint32_t> record_imported_mods(const fs::path& instance_dir, const fs::path& mods_dir,
                                           const std::vector<instances::KnownMod>& known,
                                           const IdentifyContext& context) {
  const std::string now = mods::rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  std::vector<fs::path> jars;
  if (auto entries = list_folder(mods_dir)) {
    for (const fs::directory_entry& e : *entries) {
      if (e.path().extension().native() == ".jar" && is_file_at(e.path())) jars.push_back(e.path());
    }
  }
  // Hashed side by side; each hash is remembered so the listing after the save reads no jar again.
  std::vector<std::optional<std::string>> hashes(jars.size());
  // `hashes` gets its full size beforehand and each worker writes only its own slot, so the
  // workers need no lock between them.
  util::parallel_for(jars.size(), util::worker_count(4), [&](std::size_t i) {
    if (auto sha1 = verify::hash_file_sha1(jars[i])) {
      mods::remember_jar_sha1(jars[i], *sha1);
      hashes[i] = std::move(*sha1);
    }
    return true;
  });
  std::vector<mods::InstalledMod> rows;
  for (std::size_t i = 0; i < jars.size(); ++i) {
    // A jar that could not be hashed gets no row here, and the import goes on without it.
    if (!hashes[i]) continue;
    mods::InstalledMod row;
    row.filename = last_component_text(jars[i]);
    row.sha1 = std::move(*hashes[i]);
    for (const instances::KnownMod& k : known) {
      // The foreign launcher's knowledge is matched by exact file name, and the first match wins.
      // A row without a match has no source and becomes a candidate for identification.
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
  const fs::path registry = mods::registry_file_path(instance_dir);
  {
    // Loading and saving happen under one guard, so no other holder of the lock can change the
    // registry in between. The block ends the guard before count_untracked asks for the same lock.
    auto guard = mods::lock_registry(registry);
    auto loaded = mods::load_installed_registry(registry);
    if (!loaded) return error::fail(std::move(loaded.error()));
    for (mods::InstalledMod& row : rows) {
      // A row with the same hash is replaced, not doubled. Two copies of one jar under different
      // names therefore end up as a single row, that of the later one.
      std::erase_if(loaded->mods,
                    [&](const mods::InstalledMod& m) { return sha1_equal(m.sha1, row.sha1); });
      loaded->mods.push_back(std::move(row));
    }
    if (auto saved = mods::save_installed_registry(registry, *loaded); !saved) {
      return error::fail(std::move(saved.error()));
    }
  }
  // Identification is best effort: whatever it cannot match stays untracked.
  if (auto listed = mods::list_installed(instance_dir)) {
    std::vector<mods::InstalledMod> candidates;
    for (mods::InstalledMod& m : *listed) {
      // Skips rows that already have a source and those for which identification was tried before.
      if (!m.source && !m.enrich_attempted) candidates.push_back(std::move(m));
    }
    if (!candidates.empty()) {
      auto identified =
          mods::identify_by_hash(mods::read_instance_platform(instance_dir), instance_dir,
                                 candidates, context.modrinth_base, context.curseforge_base,
                                 context.curseforge_key, mods::ModSource::Modrinth);
      if (!identified) {
        diag::write("import: identifying the imported mods failed: " +
                    identified.error().message());
      }
    }
  }
  return count_untracked(registry);
}

// Use this for failures after the instance folder exists. `cause` comes back unchanged when the
// folder is gone; otherwise the new error carries both messages and the path of what is left.
Error rollback_partial_import(const fs::path& instance_dir, Error cause) {
  std::error_code ec;
  fs::remove_all(instance_dir, ec);
  // remove_all can report an error although the folder no longer exists, so the folder itself has
  // the last word.
  if (!ec || !fs::exists(instance_dir)) return cause;
  const std::string removal = os_error_text(ec);
  diag::write("import: rollback failed for " + instance_dir.string() + ": " + removal +
              " (import failed: " + cause.message() + ")");
  return error::variants::Io{.path = instance_dir.string(),
                             .details = cause.message() +
                                        "; removing the partly-imported instance also failed (" +
                                        removal + ") — a partial instance remains at this path"};
}

// Runs one import from start to end and returns the new instance with the number of untracked
// mods. The returned error is the one that stopped the run, or the combined one when the rollback
// fails too.
Result<RorodozuImportOutcome> import_pipeline_run(const data_root::DataRoot& root,
                                                  const ImportRequest& request,
                                                  const ProgressSink& progress) {
  auto send = [&](ImportProgress message) {
    // The sink is optional; calling an empty std::function would throw.
    if (progress) progress(message);
  };
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  // The name is checked before anything is written.
  if (auto named = instances::check_instance_name(request.target_name); !named) {
    return error::fail(std::move(named.error()));
  }
  // Works on a copy, so the user's overrides can be laid over what the reader found without
  // touching the request.
  ForeignInstance foreign = request.foreign;
  if (request.mc_version_override) foreign.mc_version = *request.mc_version_override;
  if (request.loader_override) {
    foreign.loader = *request.loader_override;
    // The version is replaced even when the override has none, since a version found for the old
    // loader means nothing for the new one.
    foreign.loader_version = request.loader_version_override;
  }
  // Comes after the override, so a version typed by the user is checked too, and before the
  // creation, so a refusal leaves nothing to undo.
  auto version = check_import_mc_version(foreign.mc_version, root.versions_dir());
  if (!version) return error::fail(std::move(version.error()));
  foreign.mc_version = *version;

  const auto ram = instances::total_ram_mb();
  const NewInstancePlan plan =
      plan_new_instance(foreign, request.selected, request.target_name, 1024,
                        instances::heap_ceiling_mb(ram), instances::default_heap_mb(ram));
  const IdentifyContext context{mods::curseforge_key(), std::string(mods::kModrinthApi),
                                std::string(mods::kCurseForgeApi)};

  send({ImportProgress::CreatingInstance{plan.name}});
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A clock set before 1970 gives a negative count, which is stored as 0.
  instances::ImportProvenance provenance{
      .rorodozu = foreign.source,
      .source_name = foreign.name,
      .source_path = lossy_text(foreign.root),
      .imported_unix_ms = now_ms > 0 ? static_cast<double>(now_ms) : 0};
  auto made = write_new_instance(root, instances::NewInstance{.name = plan.name,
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

  // The JVM arguments are not part of the NewInstance filled in above, so they are added to the
  // stored file in a second step.
  auto stored = instances::update_instance_json(*instance_dir / "instance.json", [&](instances::InstanceFile& r) {
    r.extra_jvm_args = plan.extra_jvm_args;
    return true;
  });
  if (!stored) return error::fail(rollback_partial_import(*instance_dir, std::move(stored.error())));

  bool with_mods = false;
  for (ContentCategory category : plan.selected) {
    auto copied =
        copy_import_category(fs::path(foreign.minecraft_dir), game_dir, category,
                             [&](ContentCategory c, std::uint32_t current, std::uint32_t total) {
                               send({ImportProgress::Copying{c, current, total}});
                             });
    // Mods are the one category whose failure undoes the import. When Saves fails, for instance,
    // that is logged and the loop goes on to the next category.
    if (category == ContentCategory::Mods) {
      with_mods = true;
      if (!copied)
        return error::fail(rollback_partial_import(*instance_dir, std::move(copied.error())));
    } else if (!copied) {
      diag::write("import: " + std::string(category_log_name(category)) +
                  " was not copied: " + copied.error().message());
    }
  }
  std::uint32_t untracked = 0;
  // Runs after the loop because it hashes the copied jars, not the originals. Without Mods in the
  // selection nothing is recorded and the count stays 0.
  if (with_mods) {
    send({ImportProgress::RecoveringIdentities{}});
    auto recorded =
        record_imported_mods(*instance_dir, game_dir / "mods", foreign.known_mods, context);
    // A failed record would leave jars nobody knows about: undo like a failed Mods copy.
    if (!recorded)
      return error::fail(rollback_partial_import(*instance_dir, std::move(recorded.error())));
    untracked = *recorded;
  }
  send({ImportProgress::Done{}});
  auto loaded = instances::load_instance_with_status(root, id);
  // The import is finished by now, so a failed load is reported without removing the instance.
  if (!loaded) return error::fail(std::move(loaded.error()));
  loaded->has_icon = false;
  return RorodozuImportOutcome{std::move(*loaded), untracked};
}

}  // namespace quarnel::launcher_import
