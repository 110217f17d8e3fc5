/*
 * Undoes a content transaction on a game instance, working from its recorded plan and the files
 * kept in its folder. undo_txn calls rollback_txn, which has restore_txn_rows remove placed files,
 * move set-aside files back and restore the registry and instance.json. The folder is then closed
 * and removed, or renamed aside when something stuck. Helpers return a problem as text, or nothing
 * on success, so one failed entry does not stop the others. Steps check what is on disk before
 * acting, which lets an undo be repeated over one that stopped halfway.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>

#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/txn/txn.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

std::string undo_err_text(const std::error_code& ec) { return platform::os_error_text(ec); }

// Ignores ASCII case, so digests written in upper or lower case match, as do paths that differ
// only in case.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::ascii_lower(a) == util::ascii_lower(b);
}

bool mods_entry(std::string_view rel) { return rel.starts_with("mods/"); }

// What keeps a set-aside jar from going back: its base name or its ".disabled" name taken.
std::optional<std::string> restore_blocker(const fs::path& target) {
  if (!target.has_parent_path() || !target.has_filename()) {
    return target.string() + " names no file in a folder";
  }
  std::string base = target.filename().string();
  // The suffix is 9 characters long: "a.jar.disabled" (14) is cut to "a.jar" (5), so both
  // spellings are checked whichever one the target uses. A file named just ".disabled" keeps its
  // name, since cutting it would leave an empty one.
  if (base.size() > 9 && base.ends_with(".disabled")) base.resize(base.size() - 9);
  for (const std::string& name : {base, base + ".disabled"}) {
    auto there = platform::entry_exists(target.parent_path() / name);
    if (!there) return "could not check the name: " + undo_err_text(there.error());
    if (*there) return "name taken by " + name;
  }
  return std::nullopt;
}

// Undoes one placed file; its problem, if any.
std::optional<std::string> undo_created(const fs::path& instance, const fs::path& folder,
                                        const TxnPlan& plan, const CreateEntry& e) {
  // Checked before any path is built from the record, because the code below can delete or rename
  // what the path leads to.
  if (!is_plain_rel(e.rel)) return "an unsafe path in the record";
  const fs::path game = instance / ".minecraft";
  // A placed mod may have been switched off since, so "mods/a.jar" is also looked for as
  // "mods/a.jar.disabled". The flag marks that second spelling.
  std::vector<std::pair<std::string, bool>> candidates{{e.rel, false}};
  if (mods_entry(e.rel)) candidates.emplace_back(e.rel + ".disabled", true);
  bool left_alone = false;
  for (const auto& [rel, twin] : candidates) {
    bool skip = false;
    for (const auto& s : plan.stage) {
      if (!same_text(s.rel, rel)) continue;
      auto kept = platform::entry_exists(join_rel(folder / "files", s.rel));
      if (!kept) return "could not check the kept copy: " + undo_err_text(kept.error());
      // A staged entry with this path but no kept copy means the old file was not moved aside, or
      // is already back. What sits at the path may then be that old file, so it must not be
      // removed as if it were the placed one.
      if (!*kept) skip = true;
    }
    if (skip) {
      left_alone = true;
      continue;
    }
    // With disabled_twin set, the ".disabled" file is left untouched even if its digest would
    // match.
    if (twin && e.disabled_twin) continue;
    const fs::path path = join_rel(game, rel);
    auto digest = sha1_file(path);
    if (!digest) return "could not read it: " + undo_err_text(digest.error());
    // A path with no digest, or with contents other than those recorded, is passed over, so a file
    // replaced or edited since is not deleted.
    if (!*digest || !same_text(**digest, e.sha1)) continue;
    std::error_code ec;
    // A file that was there before the transaction is not deleted. The most done to it is renaming
    // it from its ".disabled" name back to its own.
    if (!e.pre_existing) {
      fs::remove(path, ec);
      if (ec) return "could not remove it: " + undo_err_text(ec);
    } else if (twin) {
      const fs::path own = join_rel(game, e.rel);
      auto there = platform::entry_exists(own);
      if (!there) return "could not check its name: " + undo_err_text(there.error());
      if (*there) return std::string("its name is taken");
      if (auto failed = platform::rename_no_replace(path, own)) {
        return "could not switch it back on: " + undo_err_text(failed);
      }
    }
  }
  // Registry rows are handled for entries under mods/ only. If a candidate was left alone above,
  // its row stays as it is too.
  if (!mods_entry(e.rel) || left_alone) return std::nullopt;
  if (e.prior_row) {
    const auto& row = *e.prior_row;
    // The row's name comes from the record: one plain name, or it could reach outside the folder.
    if (!util::is_safe_folder_name(row.filename)) return "an unsafe path in the record";
    const fs::path file = game / "mods" / (row.enabled ? row.filename : row.filename + ".disabled");
    auto digest = sha1_file(file);
    if (!digest) return "could not read " + file.string() + ": " + undo_err_text(digest.error());
    // The earlier row returns only if the file it describes is on disk with the recorded digest.
    // Otherwise the row for the placed file's digest is removed, so the registry does not list a
    // jar that is not there.
    auto done = *digest && same_text(**digest, row.sha1) ? upsert_installed(instance, row)
                                                         : remove_installed(instance, e.sha1);
    if (!done) return done.error().message();
  } else if (!e.pre_existing) {
    if (auto done = remove_installed(instance, e.sha1); !done) return done.error().message();
  }
  return std::nullopt;
}

// Puts one set-aside file back; its problem, if any.
std::optional<std::string> undo_staged(const fs::path& instance, const fs::path& folder,
                                       const StageEntry& s) {
  if (!is_plain_rel(s.rel)) return "an unsafe path in the record";
  const fs::path target = join_rel(instance / ".minecraft", s.rel);
  const fs::path kept = join_rel(folder / "files", s.rel);
  const bool mods = mods_entry(s.rel);
  auto kept_there = platform::entry_exists(kept);
  if (!kept_there) return "could not check the kept copy: " + undo_err_text(kept_there.error());
  auto never_moved = platform::same_file(kept, target);
  if (!never_moved) return "could not check the kept copy: " + undo_err_text(never_moved.error());
  if (*never_moved) {
    // Linked aside, its old name not yet removed: the file is where it was.
    std::error_code ec;
    // Both names lead to the same file, so removing the kept name leaves the contents reachable
    // under the target name.
    fs::remove(kept, ec);
    if (ec) return "could not drop the kept copy: " + undo_err_text(ec);
    if (s.row)
      if (auto done = upsert_installed(instance, *s.row); !done)
        return fmt::format("its record could not be written ({})", done.error().message());
    return std::nullopt;
  }
  if (*kept_there) {
    std::optional<std::string> blocked;
    if (mods) {
      blocked = restore_blocker(target);
    } else if (auto there = platform::entry_exists(target); !there) {
      blocked = "could not check the name: " + undo_err_text(there.error());
    } else if (*there) {
      blocked = "name taken";
    }
    if (blocked) {
      // A taken name is no problem if the wanted file, judged by its digest, is already in place.
      // The kept copy is then a duplicate and can go; otherwise it stays and the blocker is
      // reported.
      if (!file_in_place(target, s.sha1, mods)) return blocked;
      std::error_code ec;
      fs::remove(kept, ec);
      if (ec) return "could not drop the duplicate kept copy: " + undo_err_text(ec);
    } else {
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) return "could not recreate its folder: " + undo_err_text(ec);
      // The name was free when checked, but something could have taken it since. A rename that
      // refuses to replace fails then instead of overwriting that file.
      if (auto failed = platform::rename_no_replace(kept, target)) {
        return "could not move it back: " + undo_err_text(failed);
      }
    }
    if (s.row) {
      if (auto done = upsert_installed(instance, *s.row); !done) {
        // Without its row the file would sit in the game folder unregistered, so it goes back to
        // the kept folder, where a later undo finds it again. If that move fails too, both errors
        // are reported.
        if (auto back = platform::rename_no_replace(target, kept)) {
          return fmt::format(
              "its record could not be written ({}) and the file stayed in place without it ({})",
              done.error().message(), undo_err_text(back));
        }
        return fmt::format("its record could not be written ({}); the file stays in the kept folder",
                           done.error().message());
      }
    }
    return std::nullopt;
  }
  // The kept copy may be gone because an earlier undo already moved it back. The digest must
  // confirm this before the row is written again.
  if (s.row) {
    if (!file_in_place(target, s.sha1, mods)) return std::string("the kept copy is gone and the file is not in place");
    if (auto done = upsert_installed(instance, *s.row); !done) {
      return fmt::format("its record could not be written ({})", done.error().message());
    }
    return std::nullopt;
  }
  // With no row to restore, it is enough that something exists at the target; its contents are not
  // compared.
  auto there = platform::entry_exists(target);
  if (!there) return "could not check it: " + undo_err_text(there.error());
  if (!*there) return std::string("the kept copy is gone and the file is not in place");
  return std::nullopt;
}

// Replaces just the version and loader fields, so other values in instance.json keep their current
// state. The callback returns whether anything differs from the copy taken first.
std::optional<std::string> restore_prior_instance(const fs::path& instance, const PriorInstance& prior) {
  auto stored = instances::update_instance_json(instance / "instance.json", [&](instances::InstanceFile& r) {
    const instances::InstanceFile before = r;
    r.mc_version = prior.mc_version;
    r.loader = prior.loader.kind;
    r.loader_version = prior.loader_version;
    r.mrpack_version = prior.mrpack_version;
    r.mrpack_version_id = prior.mrpack_version_id;
    return r != before;
  });
  if (!stored) return stored.error().message();
  return std::nullopt;
}

Result<void> restore_row_order(const fs::path& instance, const std::vector<std::string>& order) {
  std::unordered_map<std::string, std::size_t> rank;
  // emplace keeps the first position when a digest occurs twice. Digests are lowercased here and
  // in the lookup, so case cannot split them.
  for (std::size_t i = 0; i < order.size(); ++i) rank.emplace(util::ascii_lower(order[i]), i);
  const auto key = [&](const InstalledMod& m) {
    auto it = rank.find(util::ascii_lower(m.sha1));
    // Rows missing from the saved order get the largest key and go last. With order {a, b} and
    // rows [x, b, a], the keys are max, 1, 0 and the result is [a, b, x].
    return it == rank.end() ? std::numeric_limits<std::size_t>::max() : it->second;
  };
  const auto file = registry_file_path(instance);
  // Held until the function returns, so loading, sorting and saving happen under one lock.
  auto guard = lock_registry(file);
  auto registry = load_installed_registry(file);
  if (!registry) return error::fail(std::move(registry.error()));
  auto& rows = registry->mods;
  const bool ordered = std::is_sorted(rows.begin(), rows.end(),
                                      [&](const auto& a, const auto& b) { return key(a) < key(b); });
  if (ordered) return {};
  // The sort must be stable, because all unlisted rows share one key and should keep their order
  // among themselves.
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return save_installed_registry(file, *registry);
}

}  // namespace

std::vector<std::string> restore_txn_rows(const fs::path& instance, const fs::path& folder,
                                          const TxnPlan& plan, const std::vector<std::string>& order) {
  std::vector<std::string> stuck;
  // Placed files go first, since one of them may hold the name a set-aside file has to return to.
  // Both lists are walked backwards, undoing the latest entry first.
  for (auto it = plan.create.rbegin(); it != plan.create.rend(); ++it) {
    if (auto problem = undo_created(instance, folder, plan, *it)) {
      stuck.push_back(fmt::format("{} ({})", it->rel, *problem));
    }
  }
  test_stop_point("undoing");
  for (auto it = plan.stage.rbegin(); it != plan.stage.rend(); ++it) {
    if (auto problem = undo_staged(instance, folder, *it)) {
      stuck.push_back(fmt::format("{} ({})", it->rel, *problem));
    }
  }
  if (plan.prior_pack_origin) {
    const auto file = registry_file_path(instance);
    // The guard ends with this block, before restore_row_order takes the same lock for itself.
    auto guard = lock_registry(file);
    auto registry = load_installed_registry(file);
    if (!registry) {
      stuck.push_back(fmt::format("pack_origin ({})", registry.error().message()));
    } else if (registry->pack_origin != plan.prior_pack_origin) {
      registry->pack_origin = plan.prior_pack_origin;
      if (auto saved = save_installed_registry(file, *registry); !saved) {
        stuck.push_back(fmt::format("pack_origin ({})", saved.error().message()));
      }
    }
  }
  if (plan.prior_instance) {
    if (auto problem = restore_prior_instance(instance, *plan.prior_instance)) {
      stuck.push_back(fmt::format("instance.json ({})", *problem));
    }
  }
  // Runs last, because the steps above may add or remove rows. A failure here is logged but not
  // added to stuck, so the rollback still counts as clean.
  if (!order.empty()) {
    if (auto done = restore_row_order(instance, order); !done) {
      diag::write(fmt::format(
          "content txn: {} is undone, but its registry rows could not be put back in order ({})",
          folder.string(), done.error().message()));
    }
  }
  return stuck;
}

Rollback rollback_txn(ContentTxn txn) {
  const fs::path folder = txn.folder;
  auto stuck = restore_txn_rows(txn.instance, folder, txn.plan, txn.registry_order);
  if (!stuck.empty()) {
    std::string joined;
    for (const auto& s : stuck) joined += (joined.empty() ? "" : ", ") + s;
    diag::write(fmt::format("content txn: {} could not be fully undone: {}", folder.string(), joined));
    fs::path where = folder;
    // A folder "t1" becomes "t1-kept", still holding the files that could not go back. If the
    // rename fails, the result names the original folder instead.
    const fs::path aside = folder.parent_path() / (folder.filename().string() + "-kept");
    if (auto failed = platform::rename_no_replace(folder, aside)) {
      diag::write(fmt::format(
          "content txn: could not set {} aside ({}); it is undone again at the next start",
          folder.string(), undo_err_text(failed)));
    } else {
      where = aside;
    }
    return Rollback{false, where, std::move(stuck)};
  }
  std::optional<Error> close_error;
  std::error_code ec;
  // The "keep" entry has to be gone before the record is closed. Its absence is fine, but any
  // other error skips close_record, leaving the record open for another undo.
  fs::remove(folder / "keep", ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    close_error =
        v::ModsInstancePath{.path = (folder / "keep").string(), .details = undo_err_text(ec)};
  } else if (auto closed = close_record(folder); !closed) {
    close_error = std::move(closed.error());
  }
  if (close_error) {
    diag::write(fmt::format(
        "content txn: undid {} but could not close it ({}); it is undone again at the next start",
        folder.string(), close_error->message()));
  } else {
    remove_txn_dir(folder, "after undoing it (the next start removes it)");
  }
  // Clean even when closing failed, because the instance itself has been restored by then.
  return Rollback{true, folder, {}};
}

Error undo_txn(ContentTxn txn, Error cause) {
  diag::write(fmt::format("content txn: undoing {} after: {}", txn.folder.string(), cause.message()));
  Rollback result = rollback_txn(std::move(txn));
  // After a clean rollback the caller gets the original error unchanged. Otherwise that error is
  // wrapped together with the folder and the list of stuck entries.
  if (result.clean) return cause;
  return v::ContentUpdateRollbackIncomplete{.folder = result.folder.string(),
                                            .cause = error::box(std::move(cause)),
                                            .stuck = std::move(result.stuck)};
}

}  // namespace quarnel::mods::txn
