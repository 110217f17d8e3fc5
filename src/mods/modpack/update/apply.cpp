#include "mods/modpack/update/apply.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <thread>

#include "diag/diag.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/import_records.hpp"
#include "mods/modpack/update/diff.hpp"
#include "mods/txn/txn.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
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
std::optional<Error> injected(std::string_view step, std::string_view file) {
  std::lock_guard lock(fault_hook_mutex());
  return fault_hook() ? fault_hook()(step, file) : std::nullopt;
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

struct StepFailure {
  std::optional<std::string> file_name;
  Error cause;
};

tl::expected<PackUpdateApplied, StepFailure> apply_steps(txn::ContentTxn& open, const PackUpdateRequest& request,
                                                         const std::vector<std::string>& disabled_shas) {
  auto fail = [](std::optional<std::string> file, Error cause) {
    return tl::unexpected(StepFailure{std::move(file), std::move(cause)});
  };
  // The registry is written once, after every file has moved: the rows of the files set aside
  // dropped, those of the files placed put in and the pack origin set. Each write rewrites
  // every row and the origin, and an undo restores the rows entry by entry whatever was written.
  std::vector<std::string> dropped;
  for (const auto& entry : open.plan.stage) {
    const std::string name = last_segment(entry.rel);
    if (auto fault = injected("set-aside", name)) return fail(name, std::move(*fault));
    if (auto moved = txn::move_aside_file(open, entry); !moved) return fail(name, std::move(moved.error()));
    if (entry.row) dropped.push_back(entry.row->sha1);
  }
  txn::test_stop_point("set-aside");

  // instance.json depends on no file: it is written, and flushed, while the files are placed.
  // The thread is joined on every way out, before any undo, and before the next stop point.
  std::optional<Error> instance_failure;
  std::jthread instance_json([&] {
    if (auto fault = injected("instance-json", "")) {
      instance_failure = std::move(*fault);
    } else if (auto written =
                   write_pack_version_to_instance(request.instance_dir, request.summary, request.new_version_id);
               !written) {
      instance_failure = std::move(written.error());
    }
  });

  PackUpdateApplied out;
  std::vector<const ModpackFile*> incoming;
  for (const auto& f : request.diff.added) incoming.push_back(&f);
  for (const auto& u : request.diff.updated) incoming.push_back(&u.new_file);
  using instances::DetailOutcome;
  struct Placed {
    std::optional<Error> failure;
    std::optional<instances::TaskDetail> detail;
    std::optional<InstalledMod> row;
    bool switched_off = false;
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
      // A placed file without its row yet is still one the undo removes.
      auto done = place_mod(request.data_root, request.instance_dir,
                            pack_file_to_mod_version(file, request.summary.game_version, request.summary.loader),
                            std::nullopt, ticks);
      if (!done) {
        slot.failure = std::move(done.error());
        return false;
      }
      const InstalledFile& installed = done->file;
      slot.switched_off = std::find(disabled_shas.begin(), disabled_shas.end(), sha1) != disabled_shas.end();
      slot.detail = file_detail_row(
          file, installed.sha1,
          installed.placement ? DetailOutcome{DetailOutcome::Installed{installed.fetched, *installed.placement}}
                              : DetailOutcome{DetailOutcome::Unchanged{}});
      slot.row = std::move(done->row);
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
  // Each file comes from the warm cache by a link and a rename of its own, so a few go at once;
  // two files for one target name go one after the other, as their order decides between them.
  std::set<std::string> targets;
  for (const ModpackFile* file : incoming) targets.insert(util::ascii_lower(target_rel(*file)));
  util::parallel_for(incoming.size(), targets.size() == incoming.size() ? util::worker_count(4) : 1, place_one);
  std::vector<InstalledMod> rows;
  std::vector<std::pair<std::string, std::string>> switched_off;  // file name, SHA-1
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    // Handed out in order, so the first failure in order is the one the user is told of.
    if (placed[i].failure) return fail(incoming[i]->filename, std::move(*placed[i].failure));
    if (!placed[i].detail) break;  // not reached: an earlier file failed
    out.details.push_back(std::move(*placed[i].detail));
    if (placed[i].row) {
      if (placed[i].switched_off) switched_off.emplace_back(incoming[i]->filename, placed[i].row->sha1);
      rows.push_back(std::move(*placed[i].row));
    }
  }
  out.inert_loader_jars = classify_inert_jars(mods_dir(request.instance_dir), request.summary.loader,
                                              request.summary.game_version);

  if (auto fault = injected("pack-origin", "")) return fail(std::nullopt, std::move(*fault));
  if (auto recorded = write_pack_rows(request.instance_dir, std::move(dropped), std::move(rows),
                                      updated_pack_origin(request.old_origin, request.summary, out.inert_loader_jars));
      !recorded)
    return fail(std::nullopt, std::move(recorded.error()));
  // Switched off once their rows exist: the switch goes by the row.
  for (const auto& [name, sha1] : switched_off) {
    if (auto off = set_mod_enabled(request.instance_dir, sha1, false); !off) return fail(name, std::move(off.error()));
  }
  instance_json.join();
  if (instance_failure) return fail(std::nullopt, std::move(*instance_failure));
  txn::test_stop_point("placed");
  if (txn::test_fault_at("placed")) return fail(std::nullopt, v::Io{.path = open.folder.string(), .details = "injected failure"});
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

Result<void> write_pack_version_to_instance(const fs::path& instance_dir, const ModpackSummary& summary,
                                            const std::string& new_version_id) {
  const fs::path file = instance_dir / "instance.json";
  auto record = instances::read_instance_json(file);
  if (!record) return error::fail(std::move(record.error()));
  record->mc_version = summary.game_version;
  record->loader = summary.loader;
  record->loader_version =
      summary.loader == instances::LoaderKind::Vanilla ? std::nullopt : summary.loader_version;
  record->mrpack_version = summary.version;
  record->mrpack_version_id = new_version_id;
  return instances::write_instance_json(file, *record);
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
                                          const PackOrigin& old_origin, const std::string& new_version) {
  const fs::path instance_dir = lock.instance;
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto record = instances::read_instance_json(instance_dir / "instance.json");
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
  auto open = txn::begin_txn(std::move(lock), std::move(planner.plan));
  if (!open) return error::fail(std::move(open.error()));
  txn::test_stop_point("begun");
  return BegunPackUpdate{.open = std::move(*open), .disabled_shas = std::move(disabled)};
}

void abandon_pack_update(BegunPackUpdate begun) {
  if (auto dropped = txn::drop_untouched_txn(std::move(begun.open)); !dropped)
    diag::write(fmt::format("content txn: {}; the next start settles it", dropped.error().message()));
}

Result<PackUpdateApplied> apply_pack_update(BegunPackUpdate begun, const PackUpdateRequest& request) {
  txn::ContentTxn& open = begun.open;
  auto applied = apply_steps(open, request, begun.disabled_shas);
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
  if (auto finished = txn::finish_txn(open); !finished)
    return error::fail(txn::undo_txn(std::move(open), std::move(finished.error())));
  return std::move(*applied);
}

}  // namespace quarnel::mods::modpack
