/*
 * Copies chosen mod data from one game folder into another so that a failure can be undone. The
 * selection becomes a list of files, which are copied and hashed into a stage below the target
 * instance and then, under the target's transaction lock, compared with what the target holds. The
 * resulting plan goes to begin_txn before the game folder changes; after that, replaced files are
 * set aside and staged files renamed into place. A failure while placing goes through undo_txn,
 * then new folders and the stage are removed. Callers must hold the target exclusively, since a
 * run starts by emptying the work folder.
 */
#include "transfer/engine.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

#include "diag/diag.hpp"
#include "mods/txn/txn.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "transfer/preview.hpp"
#include "util/parallel_for.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::transfer {

namespace fs = std::filesystem;
namespace v = error::variants;
namespace txn = mods::txn;

namespace {

constexpr std::string_view kAppeared = "a file appeared here during the copy; it was left as it is";
constexpr std::string_view kOtherDrive =
    "this folder links to another drive; Quarnel does not copy across drives";

Error io_at(const fs::path& path, const std::error_code& ec) {
  return v::Io{.path = path.string(), .details = platform::os_error_text(ec)};
}

// Two codes that a rename into place can give have a known cause here and get a text the user can
// act on; the rest keep the system's text.
Error transfer_io_error(const fs::path& path, const std::error_code& ec) {
  if (ec == std::errc::cross_device_link) return v::Io{.path = path.string(), .details = std::string(kOtherDrive)};
  if (ec == std::errc::file_exists) return v::Io{.path = path.string(), .details = std::string(kAppeared)};
  return io_at(path, ec);
}

// Returns nothing on purpose: leftovers do not change how a transfer ended, and sweep_transfer_dir
// tries again at the start of the next run.
void remove_tree_logged(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    diag::write(fmt::format("transfer: could not remove {} ({}); the next copy sweeps it",
                            path.string(), platform::os_error_text(ec)));
  }
}

void sweep_transfer_dir(const fs::path& work) {
  std::error_code ec;
  fs::directory_iterator it(work, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      diag::write(fmt::format("transfer: could not list {} ({})", work.string(), platform::os_error_text(ec)));
    }
    return;
  }
  // The paths are collected first, so nothing is deleted from the folder while it is being listed.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      diag::write(fmt::format("transfer: could not read {} ({})", work.string(), platform::os_error_text(ec)));
      break;
    }
    entries.push_back(it->path());
  }
  for (const auto& e : entries) remove_tree_logged(e);
}

void tidy_empty_folder(const fs::path& path) {
  // rmdir refuses a folder that still has entries, so no contents can be lost. That refusal,
  // ENOTEMPTY or EEXIST depending on the system, and a missing folder are expected and stay out of
  // the log.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
    diag::write(fmt::format("transfer: could not tidy {} ({})", path.string(),
                            platform::os_error_text(std::error_code(errno, std::generic_category()))));
  }
}

void remove_created_folders(const std::vector<fs::path>& created) {
  // ensure_parent_folders records a parent before its child, so this goes backwards: with `config`
  // and `config/maps` recorded, `config/maps` is removed first and `config` is then empty.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (::rmdir(it->c_str()) != 0 && errno != ENOENT) {
      diag::write(fmt::format("transfer: could not remove the empty folder {} ({})", it->string(),
                              platform::os_error_text(std::error_code(errno, std::generic_category()))));
    }
  }
}

struct SelectedRoot {
  // Names the subfolder of the stage that this root's files go to; the roots of one item share it.
  std::string key;
  ModDataRoot root;
};

struct TransferFile {
  std::string key, rel;
  std::uint64_t size = 0;
};

struct StagedFile {
  std::string key, rel;
  fs::path staged;
  std::string sha1;
};

struct PlannedFile {
  StagedFile file;
  fs::path target;
  // The hash of the file already at the target, taken while planning; none when the path was free.
  // It decides whether placing first sets a file aside.
  std::optional<std::string> replaced_sha1;
};

Result<std::vector<SelectedRoot>> selection_roots(const fs::path& source_game,
                                                  const TransferSelection& selection) {
  std::vector<SelectedRoot> out;
  for (auto item : selection.items) {
    for (auto& root : transfer_roots(item)) {
      out.push_back({std::string(util::to_token(item)), std::move(root)});
    }
  }
  if (selection.other.empty()) return out;
  auto listed = list_other_folders(source_game);
  if (!listed) return error::fail(io_at(source_game, listed.error()));
  for (const auto& name : selection.other) {
    // The names come from the request, so each one must also appear in a fresh listing of the
    // source; otherwise the whole selection is refused.
    const bool offered = is_other_folder_name(name) &&
                         std::find(listed->begin(), listed->end(), name) != listed->end();
    if (!offered) return error::fail(v::TransferInvalidSelection{.name = name});
    out.push_back({"other-" + name, ModDataRoot{name, {TreeSelection::Whole{}}}});
  }
  return out;
}

// Accepts only relative paths that stay below the folder they are joined to. `config/a.txt`
// passes, and so does `config/./a.txt`, since a later `.` or an empty part is skipped. `../a`,
// `./a`, `/a`, `C:a` and anything with a backslash are refused, as is a path with no real part.
bool plain_stage_rel(std::string_view rel) {
  if (rel.empty() || rel.find('\\') != std::string_view::npos || rel.front() == '/') return false;
  if (rel.size() > 1 && rel[1] == ':') return false;
  bool first = true;
  for (const auto& part : fs::path(std::string(rel))) {
    const std::string p = part.string();
    if (p.empty() || (p == "." && !first)) continue;
    if (p == ".." || p == "." || part.has_root_name()) return false;
    first = false;
  }
  return !first;
}

constexpr std::size_t kCopyBuffer = 262144;

// Copies one file into the stage and hashes it in the same pass. The copy's write-back starts
// at once, so the flush before placing mostly finds it done.
Result<std::string> stage_one(const fs::path& source, const fs::path& staged, char* buf) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error::fail(io_at(source, std::error_code(errno, std::generic_category())));
  // O_EXCL makes a second file with the same key and path fail instead of overwriting the first
  // one's staged copy.
  const int out = ::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const std::error_code ec(errno, std::generic_category());
    ::close(in);
    return error::fail(io_at(staged, ec));
  }
  network::Hasher hasher(network::DigestKind::Sha1);
  std::optional<Error> failed;
  for (;;) {
    const ssize_t n = ::read(in, buf, kCopyBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = io_at(source, std::error_code(errno, std::generic_category()));
      break;
    }
    if (n == 0) break;
    hasher.update(std::string_view(buf, static_cast<std::size_t>(n)));
    // write may take fewer bytes than asked: if 100000 of 262144 are accepted, the next call
    // starts at offset 100000 with 162144 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failed = io_at(staged, std::error_code(errno, std::generic_category()));
        break;
      }
      done += w;
    }
    if (failed) break;
  }
  ::close(in);
  // Offset 0 with length 0 covers the file to its end. The call does not wait for the disk and its
  // result is not used, because flush_stage does the flush that counts.
  if (!failed) ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  // close can report a write error that came late, so it is checked too, but an earlier failure is
  // the one reported.
  if (::close(out) != 0 && !failed) failed = io_at(staged, std::error_code(errno, std::generic_category()));
  if (failed) return error::fail(std::move(*failed));
  return hasher.finish_hex();
}


// The staged files and their folders on disk before the transaction places any of them.
Result<void> flush_stage(const fs::path& stage, const std::vector<StagedFile>& files) {
  std::set<fs::path> folders{stage};
  for (const auto& f : files) {
    for (fs::path dir = f.staged.parent_path(); dir != stage && dir.has_relative_path(); dir = dir.parent_path()) {
      // A folder already in the set has its parents there too, so the climb can stop. After
      // `config/a/x`, a file `config/b/y` under the same key adds only `config/b`.
      if (!folders.insert(dir).second) break;
    }
  }
  std::vector<fs::path> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.staged);
  return flush_to_disk(paths, std::vector<fs::path>(folders.begin(), folders.end()));
}

Result<std::vector<StagedFile>> copy_to_stage(const fs::path& source_game, const fs::path& stage,
                                              const std::vector<TransferFile>& files,
                                              const TransferProgressFn& progress) {
  // The whole list is checked before the first file is staged, so a bad path fails without any
  // copying.
  for (const auto& f : files) {
    if (!plain_stage_rel(f.rel)) return error::fail(v::TransferInvalidSelection{.name = f.rel});
  }
  // Copying and hashing are spread over a few threads; progress still counts up one by one.
  const unsigned workers = util::worker_count(8);
  // Worker i fills slot i, so the result keeps the order of `files` whichever copy finishes first.
  std::vector<StagedFile> out(files.size());
  const auto total = static_cast<std::uint32_t>(files.size());
  std::uint32_t done = 0;
  std::mutex mutex;
  std::optional<Error> failure;
  util::parallel_for(files.size(), workers, [&](std::size_t i) {
    // One buffer per thread, reused from file to file, so workers never share one and none is
    // allocated per file.
    thread_local std::unique_ptr<char[]> buf = std::make_unique<char[]>(kCopyBuffer);
    const auto& f = files[i];
    const fs::path source = txn::join_rel(source_game, f.rel);
    fs::path staged = txn::join_rel(stage / f.key, f.rel);
    std::error_code ec;
    fs::create_directories(staged.parent_path(), ec);
    auto sha1 = ec ? Result<std::string>(error::fail(io_at(staged.parent_path(), ec)))
                   : stage_one(source, staged, buf.get());
    // The copying above runs without the mutex. It guards the counter, the first failure and the
    // progress call, so callbacks do not overlap and the count rises by one each time; after a
    // failure no more progress is sent.
    std::lock_guard lock(mutex);
    if (!sha1) {
      if (!failure) failure = std::move(sha1.error());
      return false;
    }
    out[i] = StagedFile{f.key, f.rel, std::move(staged), std::move(*sha1)};
    if (progress && !failure) progress(TransferProgress{TransferPhase::Copying, ++done, total});
    return true;
  });
  if (failure) return error::fail(std::move(*failure));
  if (auto flushed = flush_stage(stage, out); !flushed) return error::fail(std::move(flushed.error()));
  return out;
}

// The folders above `target` below the game folder, made where missing. `checked` holds the
// parents already seen in this run, so a folder of many files is looked at once.
Result<void> ensure_parent_folders(const fs::path& game, const std::string& rel,
                                   std::vector<fs::path>& created, std::set<fs::path>& checked) {
  fs::path at = game;
  std::string running;
  // A file directly in the game folder has an empty parent, so the loop below does nothing for it.
  const fs::path parent = fs::path(rel).parent_path();
  if (checked.contains(parent)) return {};
  for (const auto& part : parent) {
    at /= part;
    running = running.empty() ? part.string() : running + "/" + part.string();
    struct stat st {};
    // lstat looks at the entry itself, so a linked folder is seen as a link and refused below;
    // following it would place files outside the game folder.
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return error::fail(io_at(at, std::error_code(errno, std::generic_category())));
      if (::mkdir(at.c_str(), 0777) != 0) {
        return error::fail(io_at(at, std::error_code(errno, std::generic_category())));
      }
      // Recorded as soon as it is made, so the folder is given back even when a deeper one fails.
      created.push_back(at);
      continue;
    }
    if (S_ISLNK(st.st_mode)) return error::fail(v::TransferRefused{.refusal = Refusal{Refusal::InnerLink{.rel = running}}});
    if (!S_ISDIR(st.st_mode)) return error::fail(v::TransferRefused{.refusal = Refusal{Refusal::PrefixClash{.rel = running}}});
  }
  checked.insert(parent);
  return {};
}

// Turns a display name into text that can be part of a folder name. Letters and digits of any
// script, space, `-`, `_` and parentheses stay; any other character, or a byte that is not valid
// UTF-8, becomes one `_`, so `My: Pack/2` gives `My_ Pack_2`. If the locale cannot be made, all
// non-ASCII characters become `_`.
std::string label_of(std::string_view name) {
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = util::utf8_sequence_length(name, i);
    if (len == 0) {
      out += '_';
      ++i;
      continue;
    }
    const std::uint32_t cp = util::utf8_code_point(name, i, len);
    const bool keep = (cp < 0x80 && (std::isalnum(static_cast<int>(cp)) || std::string_view(" -_()").find(static_cast<char>(cp)) != std::string_view::npos)) ||
                      (cp >= 0x80 && utf8 && ::iswalnum_l(static_cast<wint_t>(cp), utf8));
    out += keep ? std::string(name.substr(i, len)) : std::string("_");
    i += len;
  }
  return std::string(util::trim_white_space(out));
}

}  // namespace

// The path is relative to the instance folder. The time is local and written with hyphens, so
// 14:05:09 ends the name as `14-05-09`.
std::string kept_folder_name(std::string_view display_name, std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  return fmt::format("quarnel/replaced/Replaced by Quarnel \u2013 {} \u2013 {:%Y-%m-%d %H-%M-%S}",
                     label_of(display_name), local);
}

Result<TransferOutcome> transfer_engine_run(const fs::path& source_game, const fs::path& target,
                                            std::string_view source_name, std::string_view target_name,
                                            const TransferSelection& selection, OnConflict on_conflict,
                                            const TransferEnv& env, const TransferProgressFn& progress) {
  const fs::path game = target / ".minecraft";
  // The stage lies inside the target instance, so placing a file is normally a rename within one
  // file system and needs no second copy of its data.
  const fs::path work = target / "quarnel" / "transfer";
  sweep_transfer_dir(work);

  auto roots = selection_roots(source_game, selection);
  if (!roots) return error::fail(std::move(roots.error()));
  TransferOutcome outcome;
  std::vector<TransferFile> files;
  for (const auto& r : *roots) {
    auto scan = preview_root(source_game, game, r.root);
    // A root that yields no scan adds nothing and is not an error; a refusal in any root stops the
    // transfer before a file is staged.
    if (!scan) continue;
    if (scan->refusal) return error::fail(v::TransferRefused{.refusal = *scan->refusal});
    outcome.skipped += scan->skipped;
    for (auto& f : scan->files) files.push_back({r.key, std::move(f.rel), f.size});
  }

  const fs::path run = work / util::random_uuid_v4();
  const fs::path stage = run / "stage";
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return error::fail(v::TransferFailed{.cause = error::box(io_at(stage, ec))});
  auto staged = copy_to_stage(source_game, stage, files, progress);
  if (!staged) {
    remove_tree_logged(run);
    return error::fail(v::TransferFailed{.cause = error::box(std::move(staged.error()))});
  }

  // Taken only after the slow staging, so the lock covers just planning and placing. The target
  // has to be looked at under it, because an earlier look could be out of date by now.
  txn::TxnLock lock = txn::lock_txn_dir(target);
  std::vector<PlannedFile> plan;
  std::uint64_t replaced_bytes = 0;
  for (auto& s : *staged) {
    const fs::path to = txn::join_rel(game, s.rel);
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        const Error e = io_at(to, std::error_code(errno, std::generic_category()));
        remove_tree_logged(run);
        return error::fail(e);
      }
      // A free path needs no hash and nothing set aside.
      plan.push_back({std::move(s), to, std::nullopt});
      continue;
    }
    std::optional<Refusal> refusal;
    // Only a plain entry can be replaced: a link or a folder at the file's path refuses the whole
    // transfer, whatever the conflict choice.
    if (S_ISLNK(st.st_mode)) refusal = Refusal{Refusal::InnerLink{.rel = s.rel}};
    if (S_ISDIR(st.st_mode)) refusal = Refusal{Refusal::PrefixClash{.rel = s.rel}};
    if (refusal) {
      remove_tree_logged(run);
      return error::fail(v::TransferRefused{.refusal = std::move(*refusal)});
    }
    // The staged copy is left out of the plan and goes away with the run folder.
    if (on_conflict == OnConflict::KeepExisting) {
      ++outcome.kept_existing;
      continue;
    }
    // The hash identifies the file that may be replaced; it goes into the record and again to
    // set_aside_file. An empty result means the file went away after the lstat above.
    auto digest = txn::sha1_file(to);
    if (!digest || !*digest) {
      remove_tree_logged(run);
      if (!digest) return error::fail(io_at(to, digest.error()));
      return error::fail(v::Io{.path = to.string(), .details = "vanished while planning"});
    }
    replaced_bytes += static_cast<std::uint64_t>(st.st_size);
    plan.push_back({std::move(s), to, std::move(**digest)});
  }
  // Nothing to place, either because no files were selected or because all of them exist and are
  // kept, so no transaction is begun.
  if (plan.empty()) {
    remove_tree_logged(run);
    return outcome;
  }

  txn::TxnPlan record;
  record.kind.value = txn::TxnKind::DataCopy{.source = std::string(source_name)};
  bool replaces = false;
  for (const auto& p : plan) {
    // A replaced file appears twice in the record, under `stage` with its old hash and under
    // `create` with the new one; a new file appears only under `create`.
    if (p.replaced_sha1) {
      replaces = true;
      record.stage.push_back({p.file.rel, *p.replaced_sha1, std::nullopt});
    }
    record.create.push_back(txn::CreateEntry{.rel = p.file.rel, .sha1 = p.file.sha1, .project_id = std::nullopt,
                                             .pre_existing = false, .disabled_twin = false, .prior_row = std::nullopt});
  }
  if (replaces) {
    record.set_aside.value = txn::SetAsideDisposal::Keep{
        .folder = kept_folder_name(target_name, std::chrono::system_clock::now())};
  }
  // From here on every failure must go through undo_txn; up to this point removing the run folder
  // was enough, as the game folder had not been touched.
  auto begun = txn::begin_txn(std::move(lock), record);
  if (!begun) {
    remove_tree_logged(run);
    return error::fail(std::move(begun.error()));
  }
  txn::ContentTxn handle = std::move(*begun);

  std::vector<fs::path> created;
  std::set<fs::path> checked_parents;
  std::optional<Error> failure;
  const auto total = static_cast<std::uint32_t>(plan.size());
  for (std::uint32_t i = 0; i < total && !failure; ++i) {
    const auto& p = plan[i];
    if (p.replaced_sha1) {
      // The old file has to leave its path first, since the lstat check and a rename that replaces
      // nothing both need the path to be free.
      if (auto aside = txn::set_aside_file(handle, {p.file.rel, *p.replaced_sha1, std::nullopt}); !aside) {
        failure = std::move(aside.error());
        break;
      }
    }
    if (auto parents = ensure_parent_folders(game, p.file.rel, created, checked_parents); !parents) {
      failure = std::move(parents.error());
      break;
    }
    struct stat st {};
    // The path was free when planned or has just been cleared, so an entry here is someone else's
    // file and must not be overwritten.
    if (::lstat(p.target.c_str(), &st) == 0) {
      failure = v::Io{.path = p.target.string(), .details = std::string(kAppeared)};
      break;
    }
    if (errno != ENOENT) {
      failure = io_at(p.target, std::error_code(errno, std::generic_category()));
      break;
    }
    if (env.before_place) env.before_place(p.target);
    // A file can still appear after the check above; the default rename replaces nothing, so that
    // ends as file_exists and not as a lost file.
    if (auto moved = env.rename(p.file.staged, p.target)) {
      failure = transfer_io_error(p.target, moved);
      break;
    }
    if (progress) progress(TransferProgress{TransferPhase::Placing, i + 1, total});
  }
  std::optional<txn::KeptFiles> kept;
  if (!failure) {
    // Finishing can fail as well, and is then undone like a failed placement even though all files
    // are in place.
    auto finished = txn::finish_txn(handle);
    if (finished) {
      kept = *finished;
    } else {
      failure = std::move(finished.error());
    }
  }
  if (failure) {
    Error undone = txn::undo_txn(std::move(handle), std::move(*failure));
    // An undo that could not restore everything keeps its folder, cause and stuck files in the
    // transfer's own error; otherwise the original failure is boxed as the cause.
    Error result = [&]() -> Error {
      if (const auto* partial = undone.get<v::ContentUpdateRollbackIncomplete>()) {
        return v::TransferRollbackIncomplete{.folder = partial->folder, .cause = partial->cause,
                                             .stuck = partial->stuck};
      }
      return v::TransferFailed{.cause = error::box(std::move(undone))};
    }();
    // Comes after the undo, because rmdir works only once the placed files have left these
    // folders.
    remove_created_folders(created);
    remove_tree_logged(run);
    return error::fail(std::move(result));
  }

  if (kept->kind == txn::KeptFiles::Kind::MovedTo) {
    // Recycling waits until the transaction is finished, as an undo would need these files back. A
    // total equal to the limit still goes to the recycle call; a larger total, or a refusal,
    // leaves the folder in place and reports its path.
    if (replaced_bytes <= env.recycle_limit_bytes && env.recycle) {
      if (auto refused = env.recycle(kept->path)) {
        diag::write(fmt::format("transfer: replaced files stay in {} ({})", kept->path.string(), *refused));
        outcome.replaced_kept_at = kept->path.string();
      }
    } else {
      outcome.replaced_kept_at = kept->path.string();
    }
  } else if (kept->kind == txn::KeptFiles::Kind::LeftIn) {
    outcome.replaced_kept_at = kept->path.string();
  }
  handle.guard = {};
  remove_tree_logged(run);
  tidy_empty_folder(target / "quarnel" / "replaced");
  tidy_empty_folder(work);
  // Counts only what was placed: of 10 staged files with 3 kept and 2 replacing others, copied is
  // 7, replaced 2 and kept_existing 3.
  outcome.copied = total;
  for (const auto& p : plan) outcome.replaced += p.replaced_sha1 ? 1 : 0;
  return outcome;
}

}  // namespace quarnel::transfer
