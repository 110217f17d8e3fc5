/*
 * Turns a pack file into a listed instance. import_pack reads the summary, starts the downloads on
 * a separate thread, builds the instance as an unlisted stage, places the files, unpacks the
 * overrides, records what was written and publishes last. Until then a guard discards the stage on
 * any early exit. The jar functions find mods made for another loader and reuse the metadata
 * gathered while each jar was placed. Looking up the pack's identity is best effort and cannot
 * fail the import.
 */
#include "mods/modpack/import/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "instances/commands.hpp"
#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "instances/store.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/identity/enrich.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/local/probes.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/cf_api/api.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "mods/modpack/import/pack_files.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/modpack/source/stage.hpp"
#include "mods/store.hpp"
#include "network/throttle.hpp"
#include "platform/test_stop.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

struct ModrinthVersionReply {
  std::string project_id;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "PackVersionReply"};
  static constexpr auto kFields = std::tuple(ipc::field("project_id", &ModrinthVersionReply::project_id));
};

// Each field is optional by itself, so a project without a description still gives its title and
// slug.
struct ModrinthProjectReply {
  std::optional<std::string> slug, title, description;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "PackProjectReply"};
  static constexpr auto kFields = std::tuple(ipc::field("slug", &ModrinthProjectReply::slug),
                                             ipc::field("title", &ModrinthProjectReply::title),
                                             ipc::field("description", &ModrinthProjectReply::description));
};

struct CfModBrief {
  std::optional<std::string> name, summary;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "PackModBrief"};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &CfModBrief::name), ipc::field("summary", &CfModBrief::summary));
};
struct CfModBriefReply {
  CfModBrief data;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "PackModBriefReply"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &CfModBriefReply::data));
};

// What is known of the pack beyond its own manifest. The fields fill independently: slug is set
// only for Modrinth packs, and project_id can stand alone when the lookup of the rest fails.
struct PackIdentity {
  std::optional<std::string> project_id, title, description, slug;
};

// A 2xx answer read as `T`; anything else is no answer (the lookups are best effort).
template <class T>
std::optional<T> answer_of(const std::string& url, network::Headers headers = {}) {
  auto response = catalogue_get(url, std::move(headers), "modpacks");
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto value = read_answer<T>(response->body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A hint counts only if its source matches the pack's format, so a CurseForge hint on a Modrinth
// pack is ignored. Without a usable hint, a Modrinth pack's version is tried as a version id that
// leads to the project. A CurseForge pack without a hint gets an empty identity, as do the
// remaining formats.
PackIdentity pack_identity(const ModpackSummary& summary, const ImportRequest& request,
                           const ModpackEndpoints& endpoints) {
  PackIdentity identity;
  if (summary.format == ModpackFormat::Modrinth) {
    if (request.hint_source == ModSource::Modrinth && request.hint_project_id) {
      identity.project_id = request.hint_project_id;
    } else if (!has_unusable_segment(endpoints.modrinth_api + "/v2/version/" + segment(summary.version))) {
      // summary.version is text from the pack file, hence the encoding by segment() and the test
      // of the whole address before it is requested.
      if (auto version = answer_of<ModrinthVersionReply>(endpoints.modrinth_api + "/v2/version/" +
                                                         segment(summary.version)))
        identity.project_id = version->project_id;
    }
    // Runs for a hinted id as well as for a found one. If this second lookup fails, the id is
    // still kept.
    if (identity.project_id) {
      const std::string url = endpoints.modrinth_api + "/v2/project/" + segment(*identity.project_id);
      if (!has_unusable_segment(url))
        if (auto project = answer_of<ModrinthProjectReply>(url)) {
          identity.slug = project->slug;
          identity.title = project->title;
          identity.description = project->description;
        }
    }
  } else if (summary.format == ModpackFormat::Curseforge && request.hint_source == ModSource::Curseforge &&
             request.hint_project_id) {
    // Set ahead of the lookup, so the id is recorded even when no key is stored or id_segment
    // refuses the hint.
    identity.project_id = request.hint_project_id;
    const auto key = stored_curseforge_key();
    auto segment_ok = cf_api::id_segment(*request.hint_project_id);
    if (key && segment_ok)
      if (auto mod = answer_of<CfModBriefReply>(endpoints.curseforge_api + "/v1/mods/" + *segment_ok,
                                                {{std::string(cf_api::kKeyHeader), *key}})) {
        identity.title = mod->data.name;
        identity.description = mod->data.summary;
      }
  }
  return identity;
}

template <class V>
ModpackProgress phase(V value) {
  return ModpackProgress{std::move(value)};
}

// Written before the instance is listed, so not on a detached task: a report or journal line
// still on its way could land in the stage after it took its final name.
void record_pack_import(const fs::path& instance_dir, const instances::InstanceWithStatus& instance,
                        const std::string& report) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The subject falls back to the instance's own name when it carries no pack name. There is no
  // earlier version because an import replaces nothing, and report_id ties the entry to the report
  // written before it.
  instances::journal::journal_append(instance_dir, instances::journal::JournalEntry{static_cast<double>(now),
                            instances::journal::JournalEvent{instances::journal::JournalEvent::Content{
                                .action = instances::journal::ContentAction::ModpackImported,
                                .subject = instance.mrpack_name.value_or(instance.name),
                                .from_version = std::nullopt,
                                .to_version = instance.mrpack_version,
                                .affected = std::nullopt,
                                .report_id = report}}});
}

}  // namespace

// Looks only at the folder itself, not at subfolders, and the extension must be exactly .jar, so
// a.jar.disabled is left out. A folder that is missing or stops being readable is no error: the
// jars seen so far are classified, possibly none.
std::vector<InertLoaderJar> classify_inert_jars(const fs::path& mods_folder, instances::LoaderKind loader,
                                                const std::string& mc_version, const KnownJarMetas& known) {
  std::vector<JarAt> jars;
  std::error_code ec;
  for (fs::directory_iterator it(mods_folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".jar") jars.push_back({it->path().filename().string(), it->path()});
  return classify_inert_jar_list(std::move(jars), loader, mc_version, known);
}

KnownJarMetas read_jar_metas(const std::vector<JarAt>& jars) {
  // Sized up front so that each worker writes only its own slot and no lock is needed. The map is
  // filled afterwards, on the calling thread alone.
  std::vector<std::optional<local::JarMeta>> metas(jars.size());
  util::parallel_for(jars.size(), util::worker_count(4), [&](std::size_t i) {
    if (auto meta = local::jar_loader_family(jars[i].bytes)) metas[i] = std::move(*meta);
    return true;
  });
  KnownJarMetas out;
  // A jar that could not be read gets an entry too, with an empty value, so a caller can tell it
  // from one not looked at. If two jars share a name, the later one stays.
  for (std::size_t i = 0; i < jars.size(); ++i) out[jars[i].name] = std::move(metas[i]);
  return out;
}

// known is matched by file name only, so its owner must erase an entry once another file takes
// that name, as import_pack does after the overrides.
std::vector<InertLoaderJar> classify_inert_jar_list(std::vector<JarAt> jars, instances::LoaderKind loader,
                                                    const std::string& mc_version, const KnownJarMetas& known) {
  // Sorting by name keeps the result independent of the order in which the directory was listed.
  std::sort(jars.begin(), jars.end(), [](const JarAt& a, const JarAt& b) { return a.name < b.name; });
  // The flag goes into every verdict below, so the search for a connector has to finish before the
  // first one. The name is tested first and spares opening most other jars; the content then
  // decides.
  bool connector = false;
  for (const auto& jar : jars) {
    if (!local::mentions_connector(jar.name, "")) continue;
    // A jar that cannot be read is passed over and the search goes on.
    if (auto bytes = local::read_jar_file(jar.bytes); bytes && local::jar_is_connector(*bytes)) {
      connector = true;
      break;
    }
  }
  // Every jar not known is opened and read.
  std::vector<JarAt> unknown;
  for (const auto& jar : jars)
    if (!known.contains(jar.name)) unknown.push_back(jar);
  const KnownJarMetas read = read_jar_metas(unknown);
  std::vector<InertLoaderJar> inert;
  for (const auto& jar : jars) {
    const auto seen = known.find(jar.name);
    // at() finds its entry: unknown holds exactly the jars whose names known lacks, and
    // read_jar_metas returns an entry for each of them.
    const auto& meta = seen != known.end() ? seen->second : read.at(jar.name);
    // An empty value means the jar's loader data could not be read, so nothing is claimed about
    // it.
    if (!meta) continue;
    const auto verdict = local::loader_family_verdict(*meta, loader, mc_version, connector);
    if (!verdict.loader_mismatch) continue;
    const std::string& name = jar.name;
    // A name is reported once, with the verdict that came first.
    if (std::none_of(inert.begin(), inert.end(), [&](const auto& j) { return j.filename == name; }))
      inert.push_back({name, verdict.detected_loader.value_or("")});
  }
  return inert;
}

// An error normally means that no instance was listed. ModpackPartialFailure is the exception: it
// is returned after publishing and carries the id of the instance.
Result<ModpackImportOutcome> import_pack(core::App& app, const ImportRequest& request,
                                         const ModpackEndpoints& endpoints, const ModpackProgressSink& progress,
                                         const InstallProgressSink& ticks) {
  const auto& root = app.data_root();
  // Declared ahead of the first early return, so every way out of the function runs its
  // destructor.
  StagedFileGuard staged(is_inside_modpack_stage(root, request.path));
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) return error::fail(std::move(usable.error()));
  auto send = [&](ModpackProgress message) {
    if (progress) progress(std::move(message));
  };

  // The summary, and the archive kept open for the overrides.
  std::optional<util::MemoryZip> archive;
  ModpackSummary summary;
  // A sidecar summary has no archive behind it, so archive stays empty on this branch, and that is
  // what switches the overrides off further down.
  if (const auto format = sidecar_format(request.path.native())) {
    auto read = read_pack_sidecar(request.path, *format);
    if (!read) return error::fail(std::move(read.error()));
    summary = std::move(*read);
  } else {
    auto zip = open_pack_file(request.path);
    if (!zip) return error::fail(std::move(zip.error()));
    send(phase(ModpackProgress::Inspecting{}));
    auto read = read_pack_summary(*zip, endpoints, stored_curseforge_key());
    if (!read) return error::fail(std::move(read.error()));
    summary = std::move(*read);
    // Moved only now because reading the summary still needs zip. The overrides are taken from the
    // same open archive later.
    archive = std::move(*zip);
  }

  // Stops in two cases: the pack has files but none were selected, or it offers nothing at all. A
  // pack of overrides only passes with an empty selection, and so does one whose entries are all
  // unresolvable.
  if ((!summary.files.empty() && request.selected_shas.empty()) ||
      (summary.files.empty() && summary.unresolvable.empty() && !summary.has_overrides &&
       !summary.has_client_overrides))
    return error::fail(v::ModpackNoFilesSelected{});

  // Keeps the pack's order, which the downloads and the placement both follow. The comparison
  // ignores ASCII case, and one selected hash picks every file that shares it.
  std::vector<ModpackFile> selected;
  for (const auto& file : summary.files)
    if (std::any_of(request.selected_shas.begin(), request.selected_shas.end(),
                    [&](const std::string& s) { return util::ascii_iequals(s, file.sha1); }))
      selected.push_back(file);
  // The downloads go to the shared cache from here, while the instance is made; the placement
  // follows them in the same order instead of waiting for all of them: a file still being
  // fetched holds its cache key, so its placement waits for it and then finds the verified entry.
  const fs::path data_dir = root.app_dir();
  // Taken on the calling thread and applied again inside the new one, so the downloads run at the
  // priority the import was called with.
  const bool foreground = !network::background_priority();
  // An exception leaving a thread's function would end the program, so it is carried across and
  // rethrown after the join. Only then may this pointer be read. It is declared before the thread
  // so that it outlives it.
  std::exception_ptr prefetch_thrown;
  // A jthread joins when destroyed, so an early return below first waits for the downloads to end.
  // data_dir and selected are declared earlier and therefore stay alive for them; selected must
  // not change while the thread runs.
  std::jthread prefetch([&] {
    try {
      if (foreground)
        network::run_in_foreground([&] { prefetch_pack_files(data_dir, selected); });
      else
        prefetch_pack_files(data_dir, selected);
    } catch (...) {
      prefetch_thrown = std::current_exception();
    }
  });

  const PackIdentity identity = pack_identity(summary, request, endpoints);
  // base is the pack's name and goes into the origin record unchanged. The instance itself gets a
  // name made unique against the existing ones, so the two can differ.
  const std::string base = preferred_name(identity.title, summary.name);
  auto existing = instances::list_instances(app);
  if (!existing) return error::fail(std::move(existing.error()));
  std::vector<std::string> names;
  for (const auto& i : *existing) names.push_back(i.name);
  auto name = unique_instance_name(base, names);
  if (!name) return error::fail(std::move(name.error()));
  send(phase(ModpackProgress::CreatingInstance{*name}));

  // The origin mixes three sources: name and version of the pack, project id, description and slug
  // from the identity lookup, and the version id from the request's hint.
  instances::NewInstance spec{
      .name = *name, .mc_version = summary.game_version, .loader = summary.loader,
      .loader_version = summary.loader_version, .max_heap_mb = std::nullopt,
      .origin = instances::NewInstanceOrigin{.mrpack_name = base, .mrpack_version = summary.version,
                                             .mrpack_project_id = identity.project_id,
                                             .mrpack_summary = identity.description,
                                             .mrpack_version_id = request.hint_version_id,
                                             .mrpack_source = pack_source(summary.format),
                                             .dir_name_hint = identity.slug},
      .imported_from = std::nullopt, .created_from_server = std::nullopt};
  // Built out of sight, and listed only once its files, rows, pack record and report are all
  // there: an exit cut off before that leaves a stage the next start removes, never an instance
  // that looks imported. A failure removes what the attempt made.
  auto building = instances::write_staged_instance(root, spec);
  if (!building)
    return error::fail(v::ModpackInstanceCreationFailed{.details = error::error_display(building.error())});
  // Holds a reference into building, which is declared first and so outlives it. It covers returns
  // and exceptions alike, including the rethrown download failure below.
  struct StageGuard {
    const instances::StagedInstance& staged;
    bool armed = true;
    ~StageGuard() {
      if (armed) instances::discard_staged_instance(staged);
    }
  } stage_guard{*building};
  const auto publish = [&]() -> Result<void> {
    if (auto published = instances::publish_staged_instance(*building); !published)
      return error::fail(v::ModpackInstanceCreationFailed{.details = error::error_display(published.error())});
    // Disarmed as soon as publishing succeeds: the instance is listed now, and the discard must
    // not run even if a later call here throws.
    stage_guard.armed = false;
    // The files were recorded under the stage path, so the registry is told both the old folder
    // and the new one.
    registry_folder_moved(building->stage, building->folder);
    // A new instance from a pack joins settings sync as any new instance does, without a source.
    instances::enrol_settings_sync(root, building->instance.id, std::nullopt);
    return {};
  };
  auto* instance = &building->instance;
  // This is the stage path, good only until publish() succeeds. Everything written through
  // instance_dir or game_dir has to come before that call.
  const fs::path instance_dir = building->stage;
  const fs::path game_dir = instance_dir / ".minecraft";

  const bool overrides = request.apply_overrides && archive;
  // Taken before any pack file is placed, so the set shows the game folder as the staging left it.
  const std::set<WorldKey> worlds = overrides ? existing_override_worlds(*archive, game_dir) : std::set<WorldKey>{};

  // Each placed jar is read while the next download is still on its way, not all at the end;
  // what it hashes to is kept for the instance's first listing, which then reads none of them.
  KnownJarMetas metas;
  HashMemo placed_hashes;
  auto placed = install_pack_files(
      data_dir, instance_dir, selected, summary.game_version, summary.loader,
      [&](std::uint32_t current, std::uint32_t total, const std::string& file_name) {
        send(phase(ModpackProgress::InstallingFile{current, total, file_name}));
      },
      ticks,
      [&](const PlacedMod& mod) {
        // The hash kept is the one the pack file record states; nothing is hashed again here. A
        // file that yields no stamp gets no memo entry.
        if (const auto stamp = regular_file_stamp(mod.dest, false))
          placed_hashes.insert(mod.dest.filename().string(), *stamp, mod.file.sha1);
        // Other files, such as a zipped resource pack, get a hash entry but have no loader
        // metadata to read.
        if (mod.dest.extension() != ".jar") return;
        auto meta = local::jar_loader_family(mod.dest);
        // An unreadable jar is stored with an empty value instead of being left out, which keeps
        // classify_inert_jar_list from opening it again.
        metas[mod.dest.filename().string()] = meta ? std::optional(std::move(*meta)) : std::nullopt;
      });
  // The join makes prefetch_thrown readable. A rethrow from here passes through the stage guard,
  // which removes the unlisted instance.
  prefetch.join();
  if (prefetch_thrown) std::rethrow_exception(prefetch_thrown);
  platform::stop_point_for_tests("pack-placed");

  ExtractedOverrides extracted;
  if (overrides && (summary.has_overrides || summary.has_client_overrides)) {
    auto done = extract_overrides(*archive, game_dir, worlds, {}, [&](std::uint32_t current, std::uint32_t total) {
      send(phase(ModpackProgress::ExtractingOverrides{current, total}));
    });
    // A refused or unwritable pack leaves nothing: the guard removes the unlisted instance.
    if (!done) return error::fail(std::move(done.error()));
    extracted = std::move(*done);
  }
  // Starts with the placed files only; the loop below adds the written overrides, so the record
  // covers both.
  PackOrigin origin = build_pack_origin(summary, placed.origin_files, identity.project_id, base);
  for (const auto& record : extracted.written) {
    // The numbers in the two loops are the suffix lengths, 4 for .jar and 9 for .disabled, so
    // a.jar is shown as a.
    std::string shown = record.file_name;
    while (shown.ends_with(".jar")) shown.resize(shown.size() - 4);
    while (shown.ends_with(".disabled")) shown.resize(shown.size() - 9);
    // An override is known only by its path, hash and size, so the url and both ids stay empty. It
    // takes the pack's own source and counts as required.
    origin.files.push_back(PackOriginFile{.sha1 = record.sha1, .name = shown, .filename = record.file_name,
                                          .install_path = record.rel_path, .url = "", .size = double(record.size),
                                          .project_id = "", .version_id = "", .env_client = EnvSupport::Required,
                                          .source = origin.source});
    // Not every path yields an asset row; a file without one is still kept in origin.files.
    if (auto row = pack_asset_row(record.rel_path, record.file_name, record.sha1, record.file_name, std::nullopt,
                                  std::nullopt, std::nullopt))
      placed.assets.push_back(std::move(*row));
  }
  // A jar the overrides wrote may stand where a placed one was.
  for (const auto& record : extracted.written)
    if (record.rel_path.starts_with("mods/")) metas.erase(record.file_name);
  // Runs after the overrides, so the jars they wrote are in the folder too. Those are read now,
  // while the placed ones are answered from metas.
  const auto inert = classify_inert_jars(game_dir / "mods", summary.loader, summary.game_version, metas);
  // Copied, not moved, because the skipped overrides are needed again for the detail rows and the
  // returned outcome.
  origin.skipped_overrides = extracted.skipped;
  origin.inert_loader_jars = inert;
  // Works on a copy of placed.details so that it can be called twice: once for the report and once
  // more after record_pack_files.
  const auto all_details = [&] {
    auto rows = placed.details;
    for (const auto& record : extracted.written) rows.push_back(override_content_detail_row(record));
    for (const auto& skipped : extracted.skipped) rows.push_back(skipped_override_detail_row(skipped));
    return rows;
  };
  // The report is written while the registry is, as neither waits on the other; a registry write
  // that fails turns the pack's rows into failures, and then that report is dropped again.
  std::optional<instances::TaskReport> report;
  {
    // Both threads belong to this block, so its end joins them. The memo and the report have then
    // been dealt with before anything reads or removes the report, and before the folder is
    // published.
    std::jthread memo([&] { save_hash_memo(instance_dir, {}, placed_hashes); });
    std::jthread report_writer;
    // With failures already known no report is made, and report stays empty.
    if (placed.failed.empty()) {
      report.emplace(instances::new_report(all_details()));
      // The thread reads report by reference, so the optional must not be touched until the block
      // ends.
      report_writer = std::jthread([&] { instances::persist_report(instance_dir, *report); });
    }
    // Takes origin for good and may change placed, which is why the failures are tested again only
    // after this block.
    record_pack_files(instance_dir, placed, std::move(origin));
  }
  // Built afresh, since record_pack_files may have turned rows into failures and the returned rows
  // have to show that.
  auto details = all_details();

  send(phase(ModpackProgress::Enriching{}));
  // Placed files carry their catalogue; only jars the overrides wrote into mods/ can lack one.
  const bool unknown_jars = std::any_of(extracted.written.begin(), extracted.written.end(),
                                        [](const OverrideContentRecord& r) { return r.rel_path.starts_with("mods/"); });
  if (unknown_jars)
    if (auto enriched = enrich_instance(instance_dir, endpoints.modrinth_api, endpoints.curseforge_api,
                                        stored_curseforge_key());
        !enriched)
      diag::write("[modpack::import] enrich_instance failed (non-fatal): " + error::error_display(enriched.error()));
  // Sent before publishing, and also when some files failed, so a listener has to wait for the
  // command's result before it relies on the instance.
  send(phase(ModpackProgress::Done{}));

  // A pack whose files did not all install is still a whole instance, listed and named in the error.
  if (!placed.failed.empty()) {
    // A report exists here only if the failures came from record_pack_files; those found during
    // placement kept it from being made.
    if (report)
      if (const auto task = util::SafeName::from(report->task_id)) {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing and hiding the
        // partial failure.
        fs::remove(instances::report_path(instance_dir, *task), ec);
      }
    if (auto published = publish(); !published) return error::fail(std::move(published.error()));
    // instance points into building, not into the moved folder, so its id can still be read after
    // publishing.
    return error::fail(v::ModpackPartialFailure{.instance_id = instance->id, .failed = std::move(placed.failed)});
  }
  // The dereference rests on placed.failed being empty here and also before record_pack_files.
  // That function may add failures but must not clear any, or report would be empty.
  record_pack_import(instance_dir, *instance, report->task_id);
  platform::stop_point_for_tests("pack-recorded");
  if (auto published = publish(); !published) return error::fail(std::move(published.error()));
  return ModpackImportOutcome{.instance = std::move(*instance), .skipped_overrides = std::move(extracted.skipped),
                              .inert_loader_jars = inert, .details = std::move(details)};
}

Result<ModpackImportOutcome> modpack_import(core::App& app, std::string path, std::vector<std::string> selected_shas,
                                            bool apply_overrides, std::optional<std::string> hint_project_id,
                                            std::optional<ModSource> hint_source,
                                            std::optional<std::string> hint_version_id,
                                            ipc::Channel<ModpackProgress> on_progress,
                                            ipc::Channel<ProgressTick> on_install_progress) {
  const ImportRequest request{.path = path, .selected_shas = std::move(selected_shas),
                              .apply_overrides = apply_overrides, .hint_source = hint_source,
                              .hint_project_id = std::move(hint_project_id),
                              .hint_version_id = std::move(hint_version_id)};
  // import_pack picks this priority up for its download thread. The lambda's result is returned
  // directly, so request and both channels outlive the references it holds.
  return network::run_in_foreground([&] {
    return import_pack(app, request, ModpackEndpoints{},
                       [&](ModpackProgress message) { on_progress.send(message); },
                       channel_sink(on_install_progress));
  });
}

}  // namespace quarnel::mods::modpack
