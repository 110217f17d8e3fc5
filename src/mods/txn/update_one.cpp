/*
 * Replaces one installed mod by first downloading the target and its dependencies into the cache
 * and only then touching the instance. Under the transaction lock, the installed list is turned
 * into a plan of jars to set aside and files to create, and a transaction begun with that plan is
 * carried out step by step. Errors before the transaction begins are returned as they are; later
 * ones go through undo_txn.
 */
#include "mods/txn/update_one.hpp"

#include "mods/installed/installed_list.hpp"
#include "mods/txn/txn.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The on/off state is kept beside the plan because the plan is moved into the transaction while
// apply still needs the flag. With no old row it stays true.
struct UpdatePlan {
  TxnPlan plan;
  bool outgoing_enabled = true;
};

Result<UpdatePlan> plan_mod_update(const fs::path& instance, const ModVersion& target,
                                   const std::vector<const ModVersion*>& files,
                                   std::string_view old_sha1) {
  auto rows = list_installed(instance);
  if (!rows) return error::fail(std::move(rows.error()));
  UpdatePlan out;
  std::optional<std::string> from;
  std::vector<std::string> staged;
  for (const auto& row : *rows) {
    // Case is ignored in the hash. No match is no error: nothing is staged, `from` stays empty,
    // and the update becomes a plain install.
    if (!util::ascii_iequals(row.sha1, old_sha1)) continue;
    // The row's file name is joined to the mods folder: one plain name only.
    if (!util::is_safe_folder_name(row.filename)) {
      return error::fail(v::ModsUnsafeFilename{.filename = row.filename});
    }
    // A switched-off a.jar lies on disk as mods/a.jar.disabled, so the suffix has to be part of
    // the staged path.
    const std::string rel = "mods/" + (row.enabled ? row.filename : row.filename + ".disabled");
    out.plan.stage.push_back(StageEntry{rel, util::ascii_lower(row.sha1), row});
    staged.push_back(util::ascii_lower(rel));
    out.outgoing_enabled = row.enabled;
    from = row.version_number;
    // At most one jar is staged, even if two rows carry the same hash.
    break;
  }
  for (const ModVersion* build : files) {
    auto sha1 = vet_primary_file(*build);
    if (!sha1) return error::fail(std::move(sha1.error()));
    auto entry = plan_txn_files(instance, "mods/" + build->primary_file.filename, *sha1,
                                build->project_id, *rows, staged);
    if (!entry) return error::fail(std::move(entry.error()));
    out.plan.create.push_back(std::move(*entry));
  }
  out.plan.kind.value = TxnKind::ModUpdate{target.name, from, target.version_number};
  return out;
}

Result<ModUpdateOutcome> apply(ContentTxn& txn, const fs::path& data_root, const ModVersion& target,
                               const std::vector<ModVersion>& deps, bool outgoing_enabled,
                               std::string_view old_sha1, const InstallProgressSink& progress) {
  // The old jar leaves first, so that a target with the same file name finds the place free. This
  // function undoes nothing itself; its caller does.
  for (const auto& entry : txn.plan.stage) {
    if (auto moved = set_aside_file(txn, entry); !moved) return error::fail(std::move(moved.error()));
  }
  test_stop_point("set-aside");
  ModUpdateOutcome out;
  auto placed = install_one(data_root, txn.instance, target, std::nullopt, progress);
  if (!placed) return error::fail(std::move(placed.error()));
  out.target = std::move(*placed);
  test_stop_point("placed");
  if (test_fault_at("placed")) {
    return error::fail(v::Io{.path = txn.folder.string(), .details = "injected failure"});
  }
  for (const auto& dep : deps) {
    auto done = install_one(data_root, txn.instance, dep, std::nullopt, progress);
    if (!done) return error::fail(std::move(done.error()));
    out.dependencies.push_back(std::move(*done));
  }
  // New jars arrive switched on, so the old off state is applied afterwards, to the target only;
  // dependencies stay on.
  if (!outgoing_enabled) {
    if (auto off = set_mod_enabled(txn.instance, out.target.sha1, false); !off) {
      return error::fail(std::move(off.error()));
    }
  }
  out.removed_sha1 = util::ascii_lower(old_sha1);
  return out;
}

}  // namespace

Result<ModUpdateOutcome> update_one(const ModVersion& target, const std::vector<ModVersion>& deps,
                                    const fs::path& instance, std::string_view old_sha1,
                                    const fs::path& data_root, const InstallProgressSink& progress,
                                    const std::shared_ptr<InstallCounters>& counter) {
  // The target is counted first: with two dependencies the total is 3 and the target is number 1.
  std::vector<const ModVersion*> files{&target};
  for (const auto& dep : deps) files.push_back(&dep);
  if (counter) counter->total = static_cast<std::uint32_t>(files.size());
  const network::CacheProgress ticks = [&progress](network::CacheTick tick, std::uint64_t current,
                                                   std::optional<std::uint64_t> total) {
    if (!progress) return;
    progress(tick == network::CacheTick::Downloading ? ProgressPhase::Downloading
                                                     : ProgressPhase::Verifying,
             current, total);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (counter) counter->current = static_cast<std::uint32_t>(i + 1);
    auto sha1 = vet_primary_file(*files[i]);
    if (!sha1) return error::fail(std::move(sha1.error()));
    const auto& file = files[i]->primary_file;
    auto cached = network::fetch_to_cache(data_root, file.url, *sha1, "mods", file.size, ticks);
    if (!cached) return error::fail(std::move(cached.error()));
  }

  // The lock is taken before the installed list is read and then moves into the transaction,
  // leaving no gap between planning and beginning.
  TxnLock lock = lock_txn_dir(instance);
  auto planned = plan_mod_update(instance, target, files, old_sha1);
  if (!planned) return error::fail(std::move(planned.error()));
  auto txn = begin_txn(std::move(lock), std::move(planned->plan));
  if (!txn) return error::fail(std::move(txn.error()));
  test_stop_point("begun");

  auto applied = apply(*txn, data_root, target, deps, planned->outgoing_enabled, old_sha1, progress);
  if (!applied) return error::fail(undo_txn(std::move(*txn), std::move(applied.error())));
  // A failed finish is undone like a failed step, so the caller never gets an outcome for it.
  if (auto finished = finish_txn(*txn); !finished) {
    return error::fail(undo_txn(std::move(*txn), std::move(finished.error())));
  }
  return std::move(*applied);
}

}  // namespace quarnel::mods::txn
