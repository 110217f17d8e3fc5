#include "mods/modpack/update/apply.hpp"

#include <fmt/format.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "mods/modpack/update/diff.hpp"
#include "mods/txn/txn.hpp"
#include "network/jar_cache.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/free_in_background.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

std::mutex& fault_hook_mutex() {
  static std::mutex m;
  return m;
}
PackUpdateFaultHook& fault_hook() {
  static PackUpdateFaultHook h;
  return h;
}
// Called outside the lock: a hook may wait on another step's thread.
std::optional<Error> injected(std::string_view step, std::string_view file) {
  PackUpdateFaultHook hook;
  {
    std::lock_guard lock(fault_hook_mutex());
    hook = fault_hook();
  }
  return hook ? hook(step, file) : std::nullopt;
}

std::string last_segment(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// Where a new file goes, relative to the game folder.
std::string target_rel(const ModpackFile& file) {
  return file.install_path.starts_with("mods/") ? "mods/" + file.filename : file.install_path;
}

struct Planner {
  const fs::path& instance;
  const std::vector<InstalledMod>& rows;
  txn::TxnPlan plan;
  std::vector<std::string> staged;  // lower-cased rels

  fs::path game() const { return instance / ".minecraft"; }

  void stage(std::string rel, std::string sha1, std::optional<InstalledMod> row) {
    std::string key = util::ascii_lower(rel);
    for (const auto& k : staged)
      if (k == key) return;
    staged.push_back(std::move(key));
    plan.stage.push_back({std::move(rel), std::move(sha1), std::move(row)});
  }

  Result<bool> exists(const std::string& rel) const {
    const fs::path path = txn::join_rel(game(), rel);
    auto there = platform::entry_exists(path);
    if (!there) return error::fail(v::ModsInstancePath{.path = path.string(), .details = there.error().message()});
    return *there;
  }

  Result<void> old_file(const PackOriginFile& file) {
    if (file.install_path.starts_with("mods/")) {
      for (const auto& row : rows) {
        if (!util::ascii_iequals(row.sha1, file.sha1)) continue;
        if (!txn::is_plain_rel(row.filename) || row.filename.find('/') != std::string::npos)
          return error::fail(v::ModsUnsafeFilename{.filename = row.filename});
        stage("mods/" + (row.enabled ? row.filename : row.filename + ".disabled"), util::ascii_lower(row.sha1), row);
        return {};
      }
      if (file.filename.find('/') != std::string::npos || !txn::is_plain_rel(file.filename)) return {};
      for (const std::string& rel : {"mods/" + file.filename, "mods/" + file.filename + ".disabled"}) {
        auto there = exists(rel);
        if (!there) return error::fail(std::move(there.error()));
        if (*there) {
          stage(rel, util::ascii_lower(file.sha1), std::nullopt);
          return {};
        }
      }
      return {};
    }
    if (!txn::is_plain_rel(file.install_path)) return {};
    auto there = exists(file.install_path);
    if (!there) return error::fail(std::move(there.error()));
    if (*there) stage(file.install_path, util::ascii_lower(file.sha1), std::nullopt);
    return {};
  }

  Result<void> new_file(const ModpackFile& file) {
    const std::string rel = target_rel(file);
    if (!txn::is_plain_rel(rel)) return error::fail(v::ModpackOverridesPathEscape{.entry = file.install_path});
    const std::string key = util::ascii_lower(rel);
    if (std::find(staged.begin(), staged.end(), key) == staged.end()) {
      // Whatever occupies the target goes aside too, so an undo can put it back.
      const fs::path path = txn::join_rel(game(), rel);
      auto sha1 = txn::sha1_file(path);
      if (!sha1) return error::fail(v::ModsInstancePath{.path = path.string(), .details = sha1.error().message()});
      if (*sha1) stage(rel, **sha1, std::nullopt);
    }
    auto entry = txn::plan_txn_files(instance, rel, util::ascii_lower(file.sha1),
                                     file.project_id.empty() ? std::nullopt : std::optional(file.project_id), rows,
                                     staged);
    if (!entry) return error::fail(std::move(entry.error()));
    plan.create.push_back(std::move(*entry));
    return {};
  }
};

// The files the update places, in the order they are placed.
std::vector<const ModpackFile*> incoming_files(const ModpackUpdateDiff& diff) {
  std::vector<const ModpackFile*> incoming;
  for (const auto& f : diff.added) incoming.push_back(&f);
  for (const auto& u : diff.updated) incoming.push_back(&u.new_file);
  return incoming;
}

struct StepFailure {
  std::optional<std::string> file_name;
  Error cause;
};

// The jars the mods folder holds once the update's files are in place: those it leaves, and
// its new ones, still in the jar cache, by the names they will have.
std::vector<JarAt> jars_after_update(const BegunPackUpdate& begun, const fs::path& data_root, KnownJarMetas& known,
                                     const KnownJarMetas& fetched) {
  std::vector<JarAt> jars = begun.kept_jars;
  for (const auto& entry : begun.open.plan.create) {
    if (!entry.rel.starts_with("mods/") || !entry.rel.ends_with(".jar")) continue;
    const std::string name = entry.rel.substr(5);
    if (name.find('/') != std::string::npos) continue;
    jars.push_back({name, network::mod_cache_path(data_root, entry.sha1)});
    if (const auto meta = fetched.find(entry.sha1); meta != fetched.end()) known[name] = meta->second;
  }
  return jars;
}

void set_pack_version(instances::InstanceFile& record, const ModpackSummary& summary,
                      const std::string& new_version_id) {
  record.mc_version = summary.game_version;
  record.loader = summary.loader;
  record.loader_version = summary.loader == instances::LoaderKind::Vanilla ? std::nullopt : summary.loader_version;
  record.mrpack_version = summary.version;
  record.mrpack_version_id = new_version_id;
}

// instance.json made from `base`, the bytes `record` was read from; `fields`: a summary of which
// only the version fields count.
StagedInstanceJson stage_pack_version(const fs::path& file, std::string base, instances::InstanceFile record,
                                      const ModpackSummary& fields, const std::string& new_version_id) {
  StagedInstanceJson out{.base = std::move(base), .staged = std::nullopt};
  set_pack_version(record, fields, new_version_id);
  auto text = ipc::record_file_text(record, file.string());
  if (!text) return out;
  out.staged.emplace(file, *text);
  if (out.staged->error()) out.staged.reset();
  return out;
}

// The new version's game version, loader (its version dropped for vanilla), pack version and
// version id; every other field kept. The caller holds the record's lock.
Result<void> write_pack_version_to_instance(const fs::path& file, const ModpackSummary& summary,
                                            const std::string& new_version_id) {
  auto record = instances::read_instance_json(file);
  if (!record) return error::fail(std::move(record.error()));
  set_pack_version(*record, summary, new_version_id);
  return instances::write_instance_json(file, *record);
}

tl::expected<PackUpdateApplied, StepFailure> apply_steps(BegunPackUpdate& begun, const PackUpdateRequest& request) {
  txn::ContentTxn& open = begun.open;
  auto fail = [](std::optional<std::string> file, Error cause) {
    return tl::unexpected(StepFailure{std::move(file), std::move(cause)});
  };
  PackUpdateApplied out;
  const std::vector<const ModpackFile*> incoming = incoming_files(request.diff);
  const auto as_version = [&](const ModpackFile& file) {
    return pack_file_to_mod_version(file, request.summary.game_version, request.summary.loader);
  };

  // The registry is written once: the rows of the files set aside dropped, those of the files
  // placed put in and the pack origin set. Each write rewrites every row and the origin, and an
  // undo restores the rows entry by entry whatever was written and wherever the files are, so
  // the text is made and written while the old files go aside and the new ones are placed.
  std::vector<std::string> dropped;
  for (const auto& entry : open.plan.stage)
    if (entry.row) dropped.push_back(entry.row->sha1);
  std::vector<InstalledMod> rows;
  std::vector<std::pair<std::string, std::string>> switched_off;  // file name, SHA-1
  bool rows_known = true;  // else a file's placement fails as its row did
  for (const ModpackFile* file : incoming) {
    if (!file->install_path.starts_with("mods/")) continue;
    auto row = mod_row(as_version(*file), std::nullopt);
    if (!row) {
      rows_known = false;
      break;
    }
    if (std::find(begun.disabled_shas.begin(), begun.disabled_shas.end(), util::ascii_lower(row->sha1)) !=
        begun.disabled_shas.end())
      switched_off.emplace_back(file->filename, row->sha1);
    rows.push_back(std::move(*row));
  }
  std::optional<Error> registry_failure;
  std::jthread registry;
  if (rows_known) {
    registry = std::jthread([&] {
      auto jars = jars_after_update(begun, request.data_root, begun.kept_metas, request.fetched_metas);
      out.inert_loader_jars = classify_inert_jar_list(std::move(jars), request.summary.loader,
                                                      request.summary.game_version, begun.kept_metas);
      std::optional<Result<PreparedRegistry>> prepared;
      if (auto fault = injected("pack-origin", "")) {
        registry_failure = std::move(*fault);
      } else {
        // The text made while the files downloaded holds if the new jars added no inert jar.
        std::optional<PackRecordDraft> draft = begun.draft.valid() ? begun.draft.get() : std::nullopt;
        if (draft && draft->inert_loader_jars == out.inert_loader_jars) {
          auto taken = take_draft(request.instance_dir, std::move(draft->registry));
          if (!taken) prepared.emplace(error::fail(std::move(taken.error())));
          else if (*taken) prepared.emplace(std::move(**taken));
        }
        if (!prepared)
          prepared.emplace(prepare_pack_rows(
              request.instance_dir, std::move(dropped), std::move(rows),
              updated_pack_origin(request.old_origin, request.summary, out.inert_loader_jars)));
        if (!*prepared) registry_failure = std::move(prepared->error());
      }
      if (registry_failure) return;
      if (auto written = write_prepared(std::move(**prepared)); !written) registry_failure = std::move(written.error());
    });
  }

  // instance.json depends on no file, and an undo puts its fields back whatever was written: it
  // is written, and flushed, while the files are set aside and placed. The threads are joined on
  // every way out and before any undo; a stop at the set-aside may cut them off mid-write, which
  // the next start undoes as any other.
  std::optional<Error> instance_failure;
  std::jthread instance_json([&] {
    StagedInstanceJson staged = begun.instance_json.valid() ? begun.instance_json.get() : StagedInstanceJson{};
    const fs::path file = request.instance_dir / "instance.json";
    // A setting written meanwhile is either in the bytes compared or written after this.
    const auto held = instances::lock_instance_json(file);
    std::string now;
    if (auto fault = injected("instance-json", "")) {
      instance_failure = std::move(*fault);
    } else if (staged.staged && !util::read_file_bytes(file, now) && now == staged.base) {
      if (const auto failed = staged.staged->commit()) instance_failure = error::io_error(file.string(), failed);
    } else if (auto written = write_pack_version_to_instance(file, request.summary, request.new_version_id);
               !written) {
      instance_failure = std::move(written.error());
    }
  });

  for (std::size_t i = 0; i < open.plan.stage.size(); ++i) {
    const auto& entry = open.plan.stage[i];
    const std::string name = last_segment(entry.rel);
    if (auto fault = injected("set-aside", name)) return fail(name, std::move(*fault));
    auto moved = begun.linked_aside[i] ? txn::finish_set_aside(open, entry) : txn::move_aside_file(open, entry);
    if (!moved) return fail(name, std::move(moved.error()));
  }
  txn::test_stop_point("set-aside");

  using instances::DetailOutcome;
  struct Placed {
    std::optional<Error> failure;
    std::optional<instances::TaskDetail> detail;
  };
  std::vector<Placed> placed(incoming.size());
  // The ticks of files placed side by side, one at a time.
  std::mutex ticks_mutex;
  const InstallProgressSink ticks = request.ticks ? InstallProgressSink([&](ProgressPhase phase, std::uint64_t current,
                                                                            std::optional<std::uint64_t> total) {
    std::lock_guard lock(ticks_mutex);
    request.ticks(phase, current, total);
  })
                                                  : InstallProgressSink();
  const auto place_one = [&](std::size_t i) {
    const ModpackFile& file = *incoming[i];
    Placed& slot = placed[i];
    if (auto fault = injected("place", file.filename)) {
      slot.failure = std::move(*fault);
      return false;
    }
    const std::string sha1 = util::ascii_lower(file.sha1);
    if (file.install_path.starts_with("mods/")) {
      // A placed file is one the undo removes, whether its row is written yet or not.
      auto done = place_mod(request.data_root, request.instance_dir, as_version(file), std::nullopt, ticks);
      if (!done) {
        slot.failure = std::move(done.error());
        return false;
      }
      const InstalledFile& installed = done->file;
      slot.detail = file_detail_row(
          file, installed.sha1,
          installed.placement ? DetailOutcome{DetailOutcome::Installed{installed.fetched, *installed.placement}}
                              : DetailOutcome{DetailOutcome::Unchanged{}});
    } else {
      auto done = place_version_file(request.data_root, request.instance_dir, file.url, sha1, file.install_path,
                                     file.size, ticks);
      if (!done) {
        slot.failure = std::move(done.error());
        return false;
      }
      slot.detail = file_detail_row(file, sha1, {DetailOutcome::Installed{done->first, done->second}});
    }
    return true;
  };
  // Each file comes from the warm cache by a link of its own, so a few go at once; two files for
  // one target name go one after the other, as their order decides between them.
  std::set<std::string> targets;
  for (const ModpackFile* file : incoming) targets.insert(util::ascii_lower(target_rel(*file)));
  util::parallel_for(incoming.size(), targets.size() == incoming.size() ? util::worker_count(4) : 1, place_one);
  std::vector<instances::TaskDetail> details;
  for (auto& slot : placed) {
    if (!slot.detail) break;  // this file or an earlier one failed
    details.push_back(std::move(*slot.detail));
  }
  // Every file placed: the details are final, and handed on while the rest waits on the disk.
  if (details.size() == incoming.size() && request.on_placed) request.on_placed(details);
  if (registry.joinable()) registry.join();
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    // Handed out in order, so the first failure in order is the one the user is told of.
    if (placed[i].failure) return fail(incoming[i]->filename, std::move(*placed[i].failure));
  }
  if (!rows_known) return fail(std::nullopt, v::ModsSha1Unavailable{});  // not reached: its placement failed
  if (registry_failure) return fail(std::nullopt, std::move(*registry_failure));
  // Switched off once their rows exist: the switch goes by the row.
  for (const auto& [name, sha1] : switched_off) {
    if (auto off = set_mod_enabled(request.instance_dir, sha1, false); !off) return fail(name, std::move(off.error()));
  }
  instance_json.join();
  if (instance_failure) return fail(std::nullopt, std::move(*instance_failure));
  txn::test_stop_point("placed");
  if (txn::test_fault_at("placed")) return fail(std::nullopt, v::Io{.path = open.folder.string(), .details = "injected failure"});
  out.details = std::move(details);
  return out;
}

}  // namespace

void set_pack_update_fault_hook(PackUpdateFaultHook h) {
  std::lock_guard lock(fault_hook_mutex());
  fault_hook() = std::move(h);
}

txn::PriorInstance prior_instance_of(const instances::InstanceFile& record) {
  return {.mrpack_version = record.mrpack_version,
          .mrpack_version_id = record.mrpack_version_id,
          .mc_version = record.mc_version,
          .loader = {record.loader},
          .loader_version = record.loader_version};
}


PackOrigin updated_pack_origin(const PackOrigin& old_origin, const ModpackSummary& summary,
                               std::vector<InertLoaderJar> inert) {
  std::vector<ModpackFile> fetched;
  for (const auto& f : summary.files)
    if (!f.url.empty()) fetched.push_back(f);
  PackOrigin origin = build_pack_origin(summary, fetched, old_origin.project_id, old_origin.project_name);
  for (const auto& f : old_origin.files)
    if (f.url.empty()) origin.files.push_back(f);
  origin.skipped_overrides = old_origin.skipped_overrides;
  origin.resolved_missing = old_origin.resolved_missing;
  origin.inert_loader_jars = std::move(inert);
  return origin;
}

Result<BegunPackUpdate> begin_pack_update(txn::TxnLock lock, const ModpackUpdateDiff& diff,
                                          const PackOrigin& old_origin, const ModpackSummary& summary,
                                          const std::string& new_version_id, Result<std::vector<InstalledMod>> rows) {
  const std::string& new_version = summary.version;
  const fs::path instance_dir = lock.instance;
  if (!rows) return error::fail(std::move(rows.error()));
  const fs::path instance_file = instance_dir / "instance.json";
  std::string instance_bytes;
  if (const auto ec = util::read_file_bytes(instance_file, instance_bytes))
    return error::fail(error::io_error(instance_file.string(), ec));
  auto record = instances::parse_instance_json(instance_bytes, instance_file);
  if (!record) return error::fail(std::move(record.error()));

  Planner planner{instance_dir, *rows, {}, {}};
  for (const auto& f : diff.removed)
    if (auto done = planner.old_file(f); !done) return error::fail(std::move(done.error()));
  for (const auto& u : diff.updated)
    if (auto done = planner.old_file(u.old_file); !done) return error::fail(std::move(done.error()));
  for (const auto& f : diff.added)
    if (auto done = planner.new_file(f); !done) return error::fail(std::move(done.error()));
  for (const auto& u : diff.updated)
    if (auto done = planner.new_file(u.new_file); !done) return error::fail(std::move(done.error()));
  planner.plan.kind.value = txn::TxnKind::PackUpdate{old_origin.project_name, old_origin.version, new_version};
  planner.plan.prior_pack_origin = old_origin;
  planner.plan.prior_instance = prior_instance_of(*record);

  auto disabled = disabled_update_shas(*rows, diff);
  // instance.json's new text goes to disk under a temporary name while the record is written.
  ModpackSummary version_fields;
  version_fields.game_version = summary.game_version;
  version_fields.loader = summary.loader;
  version_fields.loader_version = summary.loader_version;
  version_fields.version = summary.version;
  auto instance_json = std::async(std::launch::async, [instance_file, base = std::move(instance_bytes),
                                                       current = *record, version_fields = std::move(version_fields),
                                                       new_version_id]() mutable {
    return stage_pack_version(instance_file, std::move(base), std::move(current), version_fields, new_version_id);
  });
  // While the record is written, a thread of its own reads the jars the update leaves in place
  // and what they say, then makes the pack record's text. It copies what it needs before it
  // hands the kept jars over, so the caller's summary and origin may change after that. Files
  // known by their MD5 change the origin once downloaded, so such a pack gets no text.
  const std::vector<txn::StageEntry> stage = planner.plan.stage;
  std::promise<std::vector<JarAt>> kept_listed;
  std::future<std::vector<JarAt>> kept_jars = kept_listed.get_future();
  std::promise<KnownJarMetas> metas_read;
  std::future<KnownJarMetas> kept_metas = metas_read.get_future();
  auto draft = std::async(std::launch::async, [&, kept_listed = std::move(kept_listed),
                                               metas_read = std::move(metas_read)]() mutable
                          -> std::optional<PackRecordDraft> {
    const PackOrigin origin = old_origin;
    const ModpackSummary pack = summary;
    const fs::path instance = instance_dir;
    std::vector<InstalledMod> new_rows;
    bool drafted =
        std::none_of(pack.files.begin(), pack.files.end(), [](const ModpackFile& f) { return f.md5.has_value(); });
    for (const ModpackFile* file : incoming_files(diff)) {
      if (!drafted || !file->install_path.starts_with("mods/")) continue;
      auto row = mod_row(pack_file_to_mod_version(*file, pack.game_version, pack.loader), std::nullopt);
      if (!row) drafted = false;
      else new_rows.push_back(std::move(*row));
    }
    std::vector<std::string> dropped;
    for (const auto& entry : stage)
      if (entry.row) dropped.push_back(entry.row->sha1);
    std::vector<JarAt> jars;
    std::error_code ec;
    for (fs::directory_iterator it(mods_dir(instance), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".jar") continue;
      std::string name = it->path().filename().string();
      const std::string rel = "mods/" + name;
      if (std::none_of(stage.begin(), stage.end(), [&](const txn::StageEntry& e) { return e.rel == rel; }))
        jars.push_back({std::move(name), it->path()});
    }
    kept_listed.set_value(jars);  // nothing of the caller's is read after this
    KnownJarMetas metas = read_jar_metas(jars);
    metas_read.set_value(metas);
    if (!drafted) return std::nullopt;
    auto inert = classify_inert_jar_list(std::move(jars), pack.loader, pack.game_version, metas);
    auto registry = draft_pack_rows(instance, std::move(dropped), std::move(new_rows),
                                    updated_pack_origin(origin, pack, inert));
    if (!registry) return std::nullopt;
    return PackRecordDraft{.inert_loader_jars = std::move(inert), .registry = std::move(*registry)};
  });
  // The old files get their kept copies while the record is written, so that setting them aside
  // later only removes names.
  std::vector<bool> linked;
  auto open = txn::begin_txn(std::move(lock), std::move(planner.plan), [&](const fs::path& folder) {
    for (const auto& entry : stage) linked.push_back(txn::link_aside_file(instance_dir, folder, entry));
  });
  std::vector<JarAt> kept = kept_jars.get();
  KnownJarMetas metas = kept_metas.get();
  if (!open) return error::fail(std::move(open.error()));
  txn::test_stop_point("begun");
  return BegunPackUpdate{.open = std::move(*open),
                         .disabled_shas = std::move(disabled),
                         .linked_aside = std::move(linked),
                         .kept_jars = std::move(kept),
                         .kept_metas = std::move(metas),
                         .draft = std::move(draft),
                         .instance_json = std::move(instance_json)};
}

void abandon_pack_update(BegunPackUpdate begun) {
  if (auto dropped = txn::drop_untouched_txn(std::move(begun.open)); !dropped)
    diag::write(fmt::format("content txn: {}; the next start settles it", dropped.error().message()));
}

Result<PackUpdateApplied> apply_pack_update(BegunPackUpdate begun, const PackUpdateRequest& request) {
  txn::ContentTxn& open = begun.open;
  auto applied = apply_steps(begun, request);
  if (!applied) {
    diag::write(fmt::format("content txn: undoing {} after: {}", open.id, applied.error().cause.message()));
    txn::Rollback undone = txn::rollback_txn(std::move(open));
    if (!undone.clean)
      return error::fail(v::ContentUpdateRollbackIncomplete{.folder = undone.folder.string(),
                                                            .cause = error::box(std::move(applied.error().cause)),
                                                            .stuck = std::move(undone.stuck)});
    return error::fail(v::ModpackUpdateRolledBack{.file_name = std::move(applied.error().file_name),
                                                  .cause = error::box(std::move(applied.error().cause))});
  }
  // The kept copies are deleted after the update has returned.
  if (auto finished = txn::finish_txn(open, txn::TxnFolderDeletion::Background); !finished)
    return error::fail(txn::undo_txn(std::move(open), std::move(finished.error())));
  util::free_in_background(std::move(open.plan), std::move(begun.kept_jars), std::move(begun.kept_metas),
                           std::move(begun.draft));
  return std::move(*applied);
}

}  // namespace quarnel::mods::modpack
