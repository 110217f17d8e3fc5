/*
 * Moves a data root by copying the old tree, comparing file sizes and only then making the new
 * root current. relocate builds one Engine, whose run takes the steps in a fixed order and holds
 * the state they share: the names found in the target beforehand and the byte count. Once copying
 * has begun, a failure or cancel removes what was copied, and a refused confirmation also undoes
 * the switch. After the confirmation nothing is rolled back: a problem there just leaves old data
 * in place. The remaining functions deal with what an earlier move left behind, namely undeleted
 * entries and a hidden app.json.
 */
#include "data_root/move/move_engine.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"
#include "data_root/log.hpp"
#include "data_root/folders/measure.hpp"
#include "error/error.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppJson = "app.json";

// Matches a missing entry alone; a refused access or an I/O error stays a real failure for the
// callers.
bool not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// Without follow a link is reported as itself, so even a dangling one is found; with follow the
// answer is about its target.
std::error_code stat_of(const fs::path& p, struct stat& st, bool follow) {
  const int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
  return rc == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

// Tells a folder from a link to one only if st was filled without following links, as both tree
// walks do.
bool is_real_folder(const struct stat& st) { return S_ISDIR(st.st_mode); }

std::string path_error(const fs::path& p, const std::error_code& ec) {
  return fmt::format("{}: {}", p.string(), ec.message());
}

// How the move treats an entry, by its path relative to the root being copied.
enum class EntryRole { Skip, Copy, LiveLog };

// Compares the whole relative path, so the first test catches the root's own app.json but not
// instances/a/app.json.
EntryRole role_of(const fs::path& relative) {
  if (relative == kAppJson) return EntryRole::Skip;  // copied last, on its own
  if (is_quarnel_owned(relative)) return EntryRole::Skip;
  // The live log is copied like any file; its role only exempts it from the size comparison.
  if (relative == fs::path("logs") / "quarnel.log") return EntryRole::LiveLog;
  return EntryRole::Copy;
}

// A cancel travels as a value, not as an Error, so run can tell it from a failure and pass on no
// message.
enum class Walk { Done, Cancelled };
using WalkResult = tl::expected<Walk, Error>;

// Whether the new root holds the copy of an old root's top-level entry.
bool has_copy(const fs::path& new_root, const std::string& name) {
  // The copy is looked up without following links, and any error counts as no copy, which keeps
  // the old entry.
  struct stat st {};
  // app.json was copied before the old one was renamed, so the copy of app.json.moved is found
  // under app.json.
  const fs::path copy = new_root / (name == kHiddenAppJson ? std::string(kAppJson) : name);
  return !stat_of(copy, st, false);
}

// True when the entry must be reported as left behind.
bool remove_old_root_entry(const fs::path& entry, const fs::path& new_root,
                           const fs::path& canonical_new, const MoveFs& mfs) {
  const std::string name = entry.filename().string();
  // The launcher's own entries stay in the old root on purpose and are not reported as leftovers.
  if (name.empty() || is_quarnel_owned(entry.filename())) return false;
  std::error_code ec;
  const fs::path canonical = fs::canonical(entry, ec);
  // An entry that has vanished needs no report; one that cannot be resolved for another reason is
  // kept and reported.
  if (ec) return !not_found(ec);
  // The resolved path is compared, so a link that leads to the new root is noticed as well.
  if (same_or_inside(canonical, canonical_new)) return true;
  // Only what the move copied is deleted: anything that appeared after the copy stays.
  if (!has_copy(new_root, name)) {
    log_line(fmt::format("[data-move] kept {}: it has no copy in {}", entry.string(),
                         new_root.string()));
    return true;
  }
  ec = mfs.remove(entry);
  if (!ec || not_found(ec)) return false;
  log_line(fmt::format("[data-move] could not remove {}: {}", entry.string(), ec.message()));
  return true;
}

// Serves a single run, because the fields below gather state as it goes. The file operations and
// hooks are held by reference and must outlive it.
class Engine {
 public:
  Engine(const fs::path& old_root, const fs::path& new_root, const MoveFs& mfs,
         const MoveHooks& hooks)
      : old_(old_root), new_(new_root), fs_(mfs), hooks_(hooks) {}

  MoveResult run();

 private:
  Result<std::vector<std::pair<fs::path, EntryRole>>> listing(const fs::path& dir,
                                                              const fs::path& relative);
  WalkResult copy_tree(const fs::path& src, const fs::path& dst, const fs::path& relative,
                       int depth);
  WalkResult verify_tree(const fs::path& src, const fs::path& dst, const fs::path& relative,
                         int depth);
  std::optional<std::string> copy_app_json();
  HookResult remove_partial_copy();
  MoveResult fail_with_cleanup(std::optional<std::string> message, MovePhase phase);
  MoveResult roll_back_switch(bool hidden);
  std::optional<std::vector<std::string>> delete_old_root();

  fs::path old_;
  fs::path new_;
  const MoveFs& fs_;
  const MoveHooks& hooks_;
  // Top-level names found in the target before the first copy; the clean-up never removes an entry
  // with one of these names.
  std::set<std::string> present_before_;
  // Decides whether the clean-up removes the whole new root or just the entries that are new in
  // it.
  bool target_existed_ = false;
  // Running total over the tree copy, repeated in the later progress reports; app.json's bytes are
  // not added.
  std::uint64_t copied_ = 0;
};

// Reads one folder and drops the entries to skip, so that the copy and the verification apply the
// same rules to the same paths.
Result<std::vector<std::pair<fs::path, EntryRole>>> Engine::listing(const fs::path& dir,
                                                                    const fs::path& relative) {
  std::vector<fs::path> entries;
  if (auto ec = fs_.read_dir(dir, entries)) return error::fail(error::io_error(dir.string(), ec));
  std::vector<std::pair<fs::path, EntryRole>> out;
  for (auto& entry : entries) {
    // Joining an empty name to the destination would give the destination folder itself, so such
    // an entry ends the move.
    if (entry.filename().empty()) {
      return error::fail(error::variants::DataLocationMigrationFailed{
          .reason = fmt::format("{} has an entry without a name", dir.string()),
          .partial_copy_left = std::nullopt,
          .restore_incomplete = false});
    }
    // At the root, relative is empty and the joined path is the bare name, which is what role_of
    // compares with app.json.
    const EntryRole role = role_of(relative / entry.filename());
    if (role != EntryRole::Skip) out.emplace_back(std::move(entry), role);
  }
  return out;
}

// Walks depth first, creating each folder before its entries. The first error or cancel ends the
// whole walk and leaves the files written so far to the clean-up in run.
WalkResult Engine::copy_tree(const fs::path& src, const fs::path& dst, const fs::path& relative,
                             int depth) {
  if (depth >= kMaxWalkDepth) return error::fail(nested_too_deep(src));
  // The new root is made owner-only like every data root; the folders below it as usual.
  std::error_code ec = depth == 0 ? create_private_dir(dst) : std::error_code();
  // A folder that already exists is no error here, so the copy merges into a target that has
  // folders of the same name.
  if (depth > 0) fs::create_directories(dst, ec);
  if (ec) return error::fail(error::io_error(dst.string(), ec));
  auto entries = listing(src, relative);
  if (!entries) return error::fail(std::move(entries.error()));
  for (const auto& [entry, role] : *entries) {
    const fs::path target = dst / entry.filename();
    struct stat st {};
    // Links are not followed here, so a link to a folder is never entered and a link back up the
    // tree cannot make the walk loop.
    if (auto sec = stat_of(entry, st, false)) {
      return error::fail(error::io_error(entry.string(), sec));
    }
    if (is_real_folder(st)) {
      auto below = copy_tree(entry, target, relative / entry.filename(), depth + 1);
      if (!below || *below == Walk::Cancelled) return below;
      continue;
    }
    // Asked before each file, so a copy already under way finishes first.
    if (hooks_.cancel_requested()) return Walk::Cancelled;
    std::uint64_t bytes = 0;
    if (auto cec = fs_.copy(entry, target, bytes)) {
      return error::fail(error::io_error(target.string(), cec));
    }
    // Counted after a successful copy only: files of 7 and 8 bytes are reported as 7 and then 15.
    copied_ += bytes;
    hooks_.progress(MovePhase::Copying, copied_);
  }
  return Walk::Done;
}

// Lists the source afresh instead of reusing the copy's list, so a file that appeared after its
// folder was copied fails here for want of a copy. Sizes are compared, not contents, and extra
// files in the target go unnoticed.
WalkResult Engine::verify_tree(const fs::path& src, const fs::path& dst, const fs::path& relative,
                               int depth) {
  if (depth >= kMaxWalkDepth) return error::fail(nested_too_deep(src));
  auto entries = listing(src, relative);
  if (!entries) return error::fail(std::move(entries.error()));
  for (const auto& [entry, role] : *entries) {
    const fs::path copy = dst / entry.filename();
    struct stat st {};
    if (auto ec = stat_of(entry, st, false))
      return error::fail(error::io_error(entry.string(), ec));
    if (is_real_folder(st)) {
      auto below = verify_tree(entry, copy, relative / entry.filename(), depth + 1);
      if (!below || *below == Walk::Cancelled) return below;
      continue;
    }
    if (hooks_.cancel_requested()) return Walk::Cancelled;
    struct stat copied {};
    // This comes before the live log is let through, so the log's copy must exist even though its
    // size is not compared.
    if (auto ec = stat_of(copy, copied, true))
      return error::fail(error::io_error(copy.string(), ec));
    if (role == EntryRole::LiveLog) continue;  // it grows while the move runs
    struct stat source {};
    // Looked up again with links followed: the copy holds the target's content, while a link's own
    // size is the length of the path it stores.
    if (auto ec = stat_of(entry, source, true)) {
      return error::fail(error::io_error(entry.string(), ec));
    }
    if (source.st_size != copied.st_size) {
      return error::fail(error::variants::DataLocationMigrationFailed{
          .reason = fmt::format("verification failed for {}: source is {} bytes but the copy is {} "
                                "bytes",
                                entry.string(), source.st_size, copied.st_size),
          .partial_copy_left = std::nullopt,
          .restore_incomplete = false});
    }
  }
  return Walk::Done;
}

// A returned string is the failure; nullopt is success. The tree walks skip app.json, so its size
// check has to happen here.
std::optional<std::string> Engine::copy_app_json() {
  const fs::path from = old_ / kAppJson;
  const fs::path to = new_ / kAppJson;
  struct stat source {};
  // The size is taken before the copy, so a file that grows in between shows up as a mismatch.
  if (auto ec = stat_of(from, source, true)) return path_error(from, ec);
  std::uint64_t bytes = 0;
  if (auto ec = fs_.copy(from, to, bytes)) return path_error(to, ec);
  struct stat copy {};
  if (auto ec = stat_of(to, copy, true)) return path_error(to, ec);
  if (source.st_size != copy.st_size) {
    return fmt::format("verification failed for {}: source is {} bytes but the copy is {} bytes",
                       from.string(), source.st_size, copy.st_size);
  }
  return std::nullopt;
}

// Removes what the move added and stops at the first entry it cannot remove. If the target held
// notes.txt and the copy added instances, instances goes and notes.txt stays.
HookResult Engine::remove_partial_copy() {
  auto remove = [&](const fs::path& p) -> HookResult {
    const auto ec = fs_.remove(p);
    // Something already gone counts as removed, since a move that failed early may not have
    // written it.
    if (ec && !not_found(ec)) return tl::unexpected(path_error(p, ec));
    return {};
  };
  // app.json goes first, so a clean-up cut short never leaves something that looks like a root.
  if (!present_before_.count(kAppJson)) {
    if (auto r = remove(new_ / kAppJson); !r) return r;
  }
  // A target that did not exist before belongs wholly to this move and is removed as one tree.
  if (!target_existed_) return remove(new_);
  std::vector<fs::path> entries;
  if (auto ec = fs_.read_dir(new_, entries)) {
    if (not_found(ec)) return {};
    return tl::unexpected(path_error(new_, ec));
  }
  for (const auto& entry : entries) {
    if (present_before_.count(entry.filename().string())) continue;
    if (auto r = remove(entry); !r) return r;
  }
  return {};
}

// No message means the user cancelled. Cancelled is returned only if the clean-up worked;
// otherwise the cancel becomes a failure that names the folder still holding the partial copy.
MoveResult Engine::fail_with_cleanup(std::optional<std::string> message, MovePhase phase) {
  auto cleaned = remove_partial_copy();
  if (!message) {
    if (cleaned) return {MoveResult::Cancelled{}};
    return {MoveFailure{
        fmt::format("the move was cancelled, but the partial copy could not be removed: {}",
                    cleaned.error()),
        new_, false, phase}};
  }
  if (cleaned) return {MoveFailure{std::move(*message), std::nullopt, false, phase}};
  return {MoveFailure{
      fmt::format("{}; the partial copy could not be removed: {}", *message, cleaned.error()), new_,
      false, phase}};
}

// The argument says whether the old app.json was really renamed. Its name is given back before the
// setting is restored, so the old root is complete again when the setting points to it. A failed
// step does not stop the next; its text is added to the reason.
MoveResult Engine::roll_back_switch(bool hidden) {
  std::vector<std::string> problems;
  if (hidden) {
    if (auto r = unhide_app_json(old_, fs_); !r) problems.push_back(r.error());
  }
  if (auto r = hooks_.restore_setting(); !r) {
    problems.push_back(fmt::format("the data-folder setting could not be restored: {}", r.error()));
  }
  MoveFailure failure;
  // Copied data that stays behind is reported by its path and does not count as an incomplete
  // restore.
  if (!remove_partial_copy()) failure.partial_copy_left = new_;
  failure.reason = "Quarnel could not confirm that the next start would use the new folder";
  for (const auto& p : problems) failure.reason += "; " + p;
  failure.restore_incomplete = !problems.empty();
  failure.phase = MovePhase::Switching;
  return {std::move(failure)};
}

// Gives nullopt when a check failed and nothing was deleted, or else the names left behind, which
// may be none. The old root folder itself is not removed.
std::optional<std::vector<std::string>> Engine::delete_old_root() {
  std::error_code ec;
  const fs::path canonical_new = fs::canonical(new_, ec);
  if (ec) {
    log_line(fmt::format("[data-move] old data kept: cannot canonicalize {}: {}", new_.string(),
                         ec.message()));
    return std::nullopt;
  }
  // The old root must still carry the app.json this move hid; otherwise it is not ours to empty.
  struct stat st {};
  // Links are not followed, so a link named app.json.moved does not pass as the hidden file. A
  // failed lookup ends the test before st is read.
  if (stat_of(old_ / kHiddenAppJson, st, false) || !S_ISREG(st.st_mode)) {
    log_line(
        fmt::format("[data-move] old data kept: {} holds no {}", old_.string(), kHiddenAppJson));
    return std::nullopt;
  }
  std::vector<fs::path> entries;
  if (auto rec = fs_.read_dir(old_, entries)) {
    log_line(fmt::format("[data-move] old data kept: cannot enumerate {}: {}", old_.string(),
                         rec.message()));
    return std::nullopt;
  }
  std::vector<std::string> left;
  for (const auto& entry : entries) {
    // An entry that cannot be removed is noted and the loop goes on with the others.
    if (remove_old_root_entry(entry, new_, canonical_new, fs_)) {
      left.push_back(entry.filename().string());
    }
  }
  return left;
}

MoveResult Engine::run() {
  struct stat st {};
  // Checked before anything is written, so the failure needs no clean-up.
  if (auto ec = stat_of(old_ / kAppJson, st, true)) {
    return {MoveFailure{
        fmt::format("the current data folder has no readable {}: {}", kAppJson, ec.message()),
        std::nullopt, false, MovePhase::Copying}};
  }
  std::vector<fs::path> present;
  // A missing target is the normal case. Its contents must be recorded before copy_tree creates or
  // fills it, or the clean-up could not tell old entries from copied ones.
  if (auto ec = fs_.read_dir(new_, present)) {
    if (!not_found(ec)) {
      return {MoveFailure{path_error(new_, ec), std::nullopt, false, MovePhase::Copying}};
    }
  } else {
    target_existed_ = true;
    for (const auto& p : present) present_before_.insert(p.filename().string());
  }

  hooks_.progress(MovePhase::Copying, 0);
  auto copied = copy_tree(old_, new_, {}, 0);
  if (!copied) return fail_with_cleanup(error::error_display(copied.error()), MovePhase::Copying);
  if (*copied == Walk::Cancelled) return fail_with_cleanup(std::nullopt, MovePhase::Copying);

  hooks_.progress(MovePhase::Verifying, copied_);
  auto verified = verify_tree(old_, new_, {}, 0);
  if (!verified) {
    return fail_with_cleanup(error::error_display(verified.error()), MovePhase::Verifying);
  }
  if (*verified == Walk::Cancelled) return fail_with_cleanup(std::nullopt, MovePhase::Verifying);
  // Asked once the slow walks are over, at the last point where the setting is still untouched.
  if (!hooks_.nothing_blocks()) {
    return fail_with_cleanup(
        "a game, a server or another operation started while the data was being copied.",
        MovePhase::Verifying);
  }

  // From here on a cancel request is no longer honoured.
  hooks_.progress(MovePhase::Switching, copied_);
  // Coming after verification, this keeps a target that had no app.json without one until the rest
  // of its tree has been checked.
  if (auto problem = copy_app_json()) return fail_with_cleanup(*problem, MovePhase::Switching);
  // A failed switch gets the copy removed but does not call restore_setting.
  if (auto switched = hooks_.switch_setting(); !switched) {
    return fail_with_cleanup(
        fmt::format("the data-folder setting could not be updated: {}", switched.error()),
        MovePhase::Switching);
  }
  const fs::path app_json = old_ / kAppJson;
  // The result is kept and not acted on yet: the confirmation decides first, and a rollback must
  // know whether there is a name to give back.
  const std::error_code hide_ec = fs_.rename(app_json, old_ / kHiddenAppJson);
  if (!hooks_.confirm_next_start()) return roll_back_switch(!hide_ec);
  // The move has been confirmed and stands, but without the hidden app.json nothing may be
  // deleted, so the old root is reported as intact.
  if (hide_ec) {
    log_line(fmt::format("[data-move] old data kept: could not hide {}: {}", app_json.string(),
                         hide_ec.message()));
    return {MoveResult::Moved{std::vector<std::string>{}, true}};
  }
  // Must come before the deletion, because logs/quarnel.log lies in the old root that is about to
  // be emptied.
  hooks_.close_log();
  hooks_.progress(MovePhase::Deleting, copied_);
  auto left = delete_old_root();
  if (!left) return {MoveResult::Moved{std::vector<std::string>{}, true}};
  // An empty list becomes nullopt, the form in which Moved says that nothing was left over.
  if (left->empty()) return {MoveResult::Moved{std::nullopt, false}};
  return {MoveResult::Moved{std::move(*left), false}};
}

}  // namespace

MoveFs system_move_fs() {
  MoveFs m;
  // An error part-way leaves the entries found so far in the vector, so callers look at the error
  // first.
  m.read_dir = [](const fs::path& dir, std::vector<fs::path>& entries) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    return ec;
  };
  m.copy = [](const fs::path& from, const fs::path& to, std::uint64_t& bytes) {
    std::error_code ec;
    // Replaces a file of the same name already in the target; without this option a merge would
    // fail on it.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    // The count is the size of the finished copy; if that cannot be read, the copy is reported as
    // failed.
    if (!ec) bytes = fs::file_size(to, ec);
    return ec;
  };
  m.remove = [](const fs::path& p) { return remove_entry(p); };
  m.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  return m;
}

MoveResult relocate(const fs::path& old_root, const fs::path& new_root, const MoveFs& mfs,
                    const MoveHooks& hooks) {
  return Engine(old_root, new_root, mfs, hooks).run();
}

// Applies the same tests as the first deletion, so a name without a copy stays on the list however
// often this runs, while one that has vanished drops off.
std::vector<std::string> retry_leftover_removal(const fs::path& old_root, const fs::path& new_root,
                                                const std::vector<std::string>& names,
                                                const MoveFs& mfs) {
  std::error_code ec;
  const fs::path canonical_new = fs::canonical(new_root, ec);
  // If the new root cannot be resolved, for instance because its drive is absent, nothing is
  // deleted and all names stay pending.
  if (ec) return names;
  std::vector<std::string> left;
  for (const auto& name : names) {
    if (remove_old_root_entry(old_root / name, new_root, canonical_new, mfs)) left.push_back(name);
  }
  return left;
}

HookResult unhide_app_json(const fs::path& root, const MoveFs& mfs) {
  const fs::path hidden = root / kHiddenAppJson;
  const fs::path app_json = root / kAppJson;
  const std::error_code renamed = mfs.rename(hidden, app_json);
  if (!renamed) return {};
  std::uint64_t bytes = 0;
  // The fallback leaves app.json.moved beside the restored app.json, which the start-up repair
  // then ignores because app.json exists.
  const std::error_code copied = mfs.copy(hidden, app_json, bytes);
  if (!copied) {
    log_line(fmt::format("[data-move] {} restored by copy (rename refused: {})", app_json.string(),
                         renamed.message()));
    return {};
  }
  return tl::unexpected(
      fmt::format("{} is still named {} \u2014 rename it back to {} (rename: {}; "
                  "copy: {})",
                  hidden.string(), kHiddenAppJson, kAppJson, renamed.message(), copied.message()));
}

// The returned line may report a repair or a failure; nullopt means there was nothing to do.
std::optional<std::string> restore_hidden_app_json(const fs::path& root) {
  struct stat st {};
  // Goes on only if app.json is certainly missing. If it exists, even as a dangling link, or
  // cannot be inspected, the root is left alone.
  if (auto ec = stat_of(root / kAppJson, st, false); !ec || !not_found(ec)) return std::nullopt;
  const fs::path hidden = root / kHiddenAppJson;
  if (auto ec = stat_of(hidden, st, false)) {
    if (not_found(ec)) return std::nullopt;
    return fmt::format("[data-root] cannot inspect {}: {}", hidden.string(), ec.message());
  }
  if (auto r = unhide_app_json(root, system_move_fs()); !r) return "[data-root] " + r.error();
  return fmt::format("[data-root] restored {} from {}, left hidden by an unfinished data move",
                     (root / kAppJson).string(), kHiddenAppJson);
}

}  // namespace quarnel::data_root
