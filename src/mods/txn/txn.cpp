/*
 * Runs one content transaction at a time per instance, from a written plan to a closed folder.
 * begin_txn works under the lock from lock_txn_dir, stages the record and flushes it, then renames
 * the staging folder to its id; only after that may files of the instance move. The set-aside
 * functions carry replaced files into the folder's "files" tree, by a rename or by a hard link
 * finished later. finish_txn closes the record, moves kept files out and deletes the folder, in
 * that order. What counts as open is read from the disk: an id-named folder with record.json and
 * no "closed" marker.
 */
#include "mods/txn/txn.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "diag/diag.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "platform/test_stop.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/new_file_write.hpp"
#include "util/record_writer.hpp"
#include "util/uuid.hpp"

namespace quarnel::mods::txn {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

std::string err_text(const std::error_code& ec) { return platform::os_error_text(ec); }

Error instance_path(const fs::path& path, const std::error_code& ec) {
  return v::ModsInstancePath{.path = path.string(), .details = err_text(ec)};
}

}  // namespace

std::uint64_t unix_millis(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // A time before 1970 gives a negative count, which the unsigned result would turn into a huge
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The random tail keeps two ids of the same millisecond apart. The UUID loses its dashes and gives
// its first eight digits, so the one dash left is the one parse_stamp_id splits at.
std::string new_stamp_id(std::chrono::system_clock::time_point at) {
  std::string hex = util::random_uuid_v4();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return std::to_string(unix_millis(at)) + "-" + hex.substr(0, 8);
}

// Accepts just what new_stamp_id writes. The tail must be exactly eight digits, so
// "1-0a1b2c3d.tmp" and "1-0a1b2c3d-kept" give none, and that is how staging and set-aside folders
// stay out of open_txns.
std::optional<std::uint64_t> parse_stamp_id(std::string_view name) {
  const std::size_t dash = name.find('-');
  // The dash's position is also the number of digits before it: at least one, at most nineteen.
  if (dash == std::string_view::npos || dash == 0 || dash > 19) return std::nullopt;
  const std::string_view num = name.substr(0, dash), hex = name.substr(dash + 1);
  if (hex.size() != 8) return std::nullopt;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : num) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. The largest nineteen-digit number,
    // 9999999999999999999, still fits in 64 bits.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Walks the text segment by segment. "a/./b" and "a//b" pass, since a "." counts only as the first
// segment and empty segments are skipped; "a/../b" fails wherever the ".." stands. Callers check
// this before joining a planned path to the instance, so a record cannot lead outside it.
bool is_plain_rel(std::string_view text) {
  if (text.empty() || text.find('\\') != std::string_view::npos || text.front() == '/') return false;
  if (text.size() > 1 && text[1] == ':') return false;
  bool first = true;
  std::string_view rest = text;
  while (true) {
    const std::size_t slash = rest.find('/');
    // Without a further slash the length is npos, and substr then takes the whole rest as the last
    // segment.
    const std::string_view seg = rest.substr(0, slash);
    if (seg == "..") return false;
    if (seg == "." && first) return false;
    if (!seg.empty()) first = false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return !first;
}

// Three answers: a digest, an empty optional for a missing file, or an error. Only ENOENT counts
// as missing. A folder can be opened but not read, so it comes back as an error.
tl::expected<std::optional<std::string>, std::error_code> sha1_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return tl::unexpected(std::error_code(errno, std::generic_category()));
  }
  network::Hasher hasher(network::DigestKind::Sha1);
  auto buf = std::make_unique<char[]>(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), 65536);
    if (n < 0) {
      // A signal cut the read short before any bytes came; the same read is tried again.
      if (errno == EINTR) continue;
      // Taken before the close, which may set errno itself.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return tl::unexpected(ec);
    }
    if (n == 0) break;
    hasher.update(std::string_view(buf.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return std::optional<std::string>(hasher.finish_hex());
}

// Compares by content, so a different file under the right name is a no. With either_flavour the
// name is first brought to its enabled form: "a.jar.disabled" becomes "a.jar", and both "a.jar"
// and "a.jar.disabled" are tried.
bool file_in_place(const fs::path& path, std::string_view sha1, bool either_flavour) {
  std::vector<fs::path> candidates;
  if (!either_flavour) {
    candidates.push_back(path);
  } else {
    if (!path.has_parent_path() || !path.has_filename()) return false;
    std::string base = path.filename().string();
    // The suffix has nine characters. A file named just ".disabled" keeps its name, as cutting it
    // would leave an empty one.
    if (base.size() > 9 && base.ends_with(".disabled")) base.resize(base.size() - 9);
    candidates = {path.parent_path() / base, path.parent_path() / (base + ".disabled")};
  }
  for (const auto& c : candidates) {
    auto digest = sha1_file(c);
    // An unreadable candidate ends the search at once, even when the other name has not been
    // tried.
    if (!digest) {
      diag::write(fmt::format("content txn: could not read {}: {}", c.string(), err_text(digest.error())));
      return false;
    }
    // A missing file leaves the optional empty and the loop goes on. Both digests are lowered
    // because the recorded one may be in upper case.
    if (*digest && util::ascii_lower(**digest) == util::ascii_lower(sha1)) return true;
  }
  return false;
}

// Gives its caller no result: a folder that stays behind is logged, and the caller's own outcome
// stands.
void remove_txn_dir(const fs::path& folder, std::string_view reason) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    diag::write(fmt::format("content txn: could not remove {} {}: {}", folder.string(), reason,
                            err_text(ec)));
  }
}

namespace {

// Read once and kept, so a change to the environment after the first call has no effect.
const std::string& test_step() {
  static const std::string step = [] {
    const char* value = std::getenv("QUARNEL_TEST_TXN_STOP_AT");
    return std::string(value ? value : "");
  }();
  return step;
}

}  // namespace

void test_stop_point(std::string_view step) { platform::stop_point_for_tests(step); }

bool test_fault_at(std::string_view step) { return step == "placed" && test_step() == "undoing"; }

fs::path txn_root(const fs::path& instance) { return instance / "quarnel" / "txn"; }

// Guards against other threads of this process only. The returned guard refers to a mutex the map
// owns, and taking the lock twice on one thread would block for good.
TxnLock lock_txn_dir(const fs::path& instance) {
  // Never destroyed: the start-up recovery runs on a thread of its own that may still take a
  // lock while the process exits.
  static auto& map_mutex = *new std::mutex;
  static auto& locks = *new std::map<std::string, std::shared_ptr<std::mutex>>;
  // Normalised as text, so "a/../inst" and "inst" share a mutex. Links are not resolved.
  const std::string key = txn_root(instance).lexically_normal().generic_string();
  std::shared_ptr<std::mutex> m;
  {
    // Held for the lookup alone. Waiting for an instance's own mutex happens after this is
    // released, so a long transaction in one instance does not hold up another.
    std::lock_guard lock(map_mutex);
    auto& slot = locks[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    m = slot;
  }
  // The map never drops an entry, so the mutex outlives every guard.
  return TxnLock{instance, std::unique_lock<std::mutex>(*m)};
}

// An error anywhere fails the whole listing instead of giving a short list, since begin_txn takes
// an empty list as leave to start.
tl::expected<std::vector<std::string>, std::error_code> open_txns(const fs::path& instance) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(txn_root(instance), ec);
  // No transaction folder yet means no open transactions.
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return tl::unexpected(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!parse_stamp_id(name)) continue;
    // The marker is looked at before the record because close_record can leave both behind, and
    // such a folder is closed.
    auto closed = platform::entry_exists(it->path() / "closed");
    if (!closed) return tl::unexpected(closed.error());
    if (*closed) continue;
    auto record = platform::entry_exists(it->path() / "record.json");
    if (!record) return tl::unexpected(record.error());
    if (*record) out.push_back(name);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if done and
  // the error shows only here.
  if (ec) return tl::unexpected(ec);
  // Directory order is unspecified. Byte order is also age order as long as the millisecond parts
  // have equally many digits.
  std::sort(out.begin(), out.end());
  return out;
}

// On each failure the lock, taken by value, is released on return and the folder made so far is
// removed as far as possible. No file of the instance has moved by then, so there is nothing to
// undo.
Result<ContentTxn> begin_txn(TxnLock lock, TxnPlan plan, const std::function<void(const fs::path&)>& alongside) {
  // Checked before anything is created, so a bad keep folder leaves no trace on the disk.
  if (const auto* keep = std::get_if<SetAsideDisposal::Keep>(&plan.set_aside.value);
      keep && !is_plain_rel(keep->folder)) {
    return error::fail(v::ModsInstancePath{.path = keep->folder,
                                           .details = "not a folder inside the instance"});
  }
  const fs::path root = txn_root(lock.instance);
  // The caller's lock makes this check hold until the new folder is named; otherwise two threads
  // could both find nothing open.
  auto open = open_txns(lock.instance);
  if (!open) return error::fail(instance_path(root, open.error()));
  if (!open->empty()) {
    return error::fail(v::ContentUpdateUnfinished{.folder = (root / open->front()).string()});
  }
  ListingPause pause(lock.instance);
  auto registry = load_installed_registry(registry_file_path(lock.instance));
  if (!registry) return error::fail(std::move(registry.error()));
  // The rows' order as lower-case SHA-1s, which restore_txn_rows takes as registry_order to put
  // the rows back in their places.
  std::vector<std::string> order;
  for (const auto& row : registry->mods) order.push_back(util::ascii_lower(row.sha1));

  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return error::fail(instance_path(root, ec));
  const auto now = std::chrono::system_clock::now();
  const std::string id = new_stamp_id(now);
  // With this suffix parse_stamp_id refuses the name, so an exit during staging leaves nothing
  // that reads as open.
  const fs::path staging = root / (id + ".tmp");
  // Plain mkdir fails when the name exists, so the staging folder starts out empty and is this
  // call's own.
  if (::mkdir(staging.c_str(), 0777) != 0) {
    return error::fail(instance_path(staging, std::error_code(errno, std::generic_category())));
  }
  // Declared after `staging`, which its thread uses by reference: a jthread joins when destroyed,
  // and that happens before the path goes.
  std::jthread beside;
  if (alongside) beside = std::jthread([&] { alongside(staging); });
  Record record{.version = 1, .created_unix_ms = unix_millis(now), .registry_order = order, .plan = plan};
  const fs::path record_path = staging / "record.json";
  // Files made in the staging folder, which nobody reads before it is named: no temporary
  // sibling and rename are needed, and the folder's one flush brings in every name.
  util::NewFileWrite record_write(record_path, record_to_json(record));
  // The other thread must be done before the folder is flushed or removed: names it added later
  // would miss the flush, or turn up in a folder being deleted.
  if (beside.joinable()) beside.join();
  if (!record_write.named()) {
    remove_txn_dir(staging, "after a failed record write");
    return error::fail(instance_path(record_path, record_write.wait()));
  }
  // The folder name gets a file of its own because closing takes record.json away, and
  // move_kept_files reads just this one.
  if (const auto* keep = std::get_if<SetAsideDisposal::Keep>(&plan.set_aside.value)) {
    if (auto wrote = util::NewFileWrite(staging / "keep", keep->folder).wait()) {
      (void)record_write.wait();
      remove_txn_dir(staging, "after a failed keep-marker write");
      return error::fail(instance_path(staging / "keep", wrote));
    }
  }
  // Both flushes end before the folder is named, so the named folder always holds the whole record.
  const std::error_code folder_flushed = util::sync_folder(staging);
  if (auto wrote = record_write.wait()) {
    remove_txn_dir(staging, "after a failed record write");
    return error::fail(instance_path(record_path, wrote));
  }
  if (folder_flushed) {
    remove_txn_dir(staging, "after its folder could not be flushed");
    return error::fail(instance_path(staging, folder_flushed));
  }
  const fs::path folder = root / id;
  // This rename is the moment the transaction becomes open; until then open_txns skips the folder.
  if (auto failed = platform::rename_no_replace(staging, folder)) {
    remove_txn_dir(staging, "after it could not be named");
    return error::fail(instance_path(folder, failed));
  }
  // The named folder must survive a power loss before any file of the instance moves, or the
  // next start would find the changes without the record that undoes them.
  if (auto failed = util::sync_folder(root)) {
    remove_txn_dir(folder, "after it could not be named");
    return error::fail(instance_path(folder, failed));
  }
  // The guard and the listing pause move into the result, so both last until the transaction is
  // dropped.
  return ContentTxn{.plan = std::move(plan),
                    .registry_order = std::move(order),
                    .id = id,
                    .folder = folder,
                    .instance = lock.instance,
                    .guard = std::move(lock.guard),
                    .listing_pause = std::move(pause)};
}

// Records what stands at the target before anything moves, because the undo must tell files the
// transaction placed from those that were there already.
Result<CreateEntry> plan_txn_files(const fs::path& instance, const std::string& rel,
                                   const std::string& sha1, std::optional<std::string> project_id,
                                   const std::vector<InstalledMod>& rows,
                                   const std::vector<std::string>& staged_lower) {
  const fs::path game = instance / ".minecraft";
  // A path this transaction sets aside will be free when the new file arrives, so it does not
  // count as existing. Replacing "mods/a.jar" by a new "mods/a.jar" thus gives pre_existing false.
  // staged_lower must already be in lower case.
  const auto staged = [&](const std::string& r) {
    return std::find(staged_lower.begin(), staged_lower.end(), util::ascii_lower(r)) != staged_lower.end();
  };
  CreateEntry out{.rel = rel, .sha1 = sha1, .project_id = std::move(project_id), .pre_existing = false,
                  .disabled_twin = false, .prior_row = std::nullopt};
  if (!staged(rel)) {
    auto there = platform::entry_exists(join_rel(game, rel));
    if (!there) return error::fail(instance_path(join_rel(game, rel), there.error()));
    out.pre_existing = *there;
  }
  // Only mods have a ".disabled" name and registry rows. disabled_twin notes that such a file was
  // there beforehand, which keeps the undo from touching it.
  if (rel.starts_with("mods/")) {
    const std::string twin = rel + ".disabled";
    if (!staged(twin)) {
      auto there = platform::entry_exists(join_rel(game, twin));
      if (!there) return error::fail(instance_path(join_rel(game, twin), there.error()));
      out.disabled_twin = *there;
    }
    for (const auto& row : rows) {
      if (util::ascii_iequals(row.sha1, sha1)) {
        out.prior_row = row;
        break;
      }
    }
  }
  return out;
}

// The file goes before the row, so a failed move leaves the registry as it was.
Result<void> set_aside_file(ContentTxn& txn, const StageEntry& entry) {
  if (auto moved = move_aside_file(txn, entry); !moved) return moved;
  if (entry.row) return remove_installed(txn.instance, entry.row->sha1);
  return {};
}

// The kept copy has the same relative path below "files" as the file had below ".minecraft", and
// the undo finds it by that.
Result<void> move_aside_file(ContentTxn& txn, const StageEntry& entry) {
  if (!is_plain_rel(entry.rel)) return error::fail(v::ModpackOverridesPathEscape{.entry = entry.rel});
  const fs::path source = join_rel(txn.instance / ".minecraft", entry.rel);
  const fs::path kept = join_rel(txn.folder / "files", entry.rel);
  std::error_code ec;
  fs::create_directories(kept.parent_path(), ec);
  if (ec) return error::fail(instance_path(kept.parent_path(), ec));
  // The kept copy's name was never used in this transaction, so nothing is replaced.
  fs::rename(source, kept, ec);
  if (ec) return error::fail(instance_path(source, ec));
  return {};
}

bool link_aside_file(const fs::path& instance, const fs::path& folder, const StageEntry& entry) {
  if (!is_plain_rel(entry.rel)) return false;  // the move refuses it
  const fs::path source = join_rel(instance / ".minecraft", entry.rel);
  const fs::path kept = join_rel(folder / "files", entry.rel);
  // Most kept copies share a folder: it is made once, when the first link finds it missing.
  if (::link(source.c_str(), kept.c_str()) == 0) return true;
  if (errno != ENOENT) return false;  // a folder, another file system: the move settles it
  std::error_code ec;
  // ENOENT can also mean that the source itself is missing. The second link then fails too, and
  // the answer is still false.
  fs::create_directories(kept.parent_path(), ec);
  return !ec && ::link(source.c_str(), kept.c_str()) == 0;
}

// Meant for entries link_aside_file returned true for. It looks at the disk again because the file
// may have been deleted or replaced since the link was made.
Result<void> finish_set_aside(ContentTxn& txn, const StageEntry& entry) {
  const fs::path source = join_rel(txn.instance / ".minecraft", entry.rel);
  const fs::path kept = join_rel(txn.folder / "files", entry.rel);
  // Gone from its old name since it was linked: the kept copy is all there is of it, and stays.
  auto there = platform::entry_exists(source);
  if (!there) return error::fail(instance_path(source, there.error()));
  if (!*there) return {};
  auto same = platform::same_file(source, kept);
  if (!same) return error::fail(instance_path(source, same.error()));
  if (*same) {
    // Has to be an unlink: POSIX rename does nothing, and reports success, when both names are
    // links to the same file. The kept name still holds the contents.
    if (::unlink(source.c_str()) != 0)
      return error::fail(instance_path(source, std::error_code(errno, std::generic_category())));
    return {};
  }
  // Replaced since it was linked: the file there now is the one to keep.
  std::error_code ec;
  // The stale link goes first so that the move finds its name free.
  fs::remove(kept, ec);
  if (ec) return error::fail(instance_path(kept, ec));
  return move_aside_file(txn, entry);
}

namespace {

// Only the marker's name counts, never its bytes: it is made in place and its folder flushed,
// one flush where a whole-file replacement takes two.
std::error_code write_marker(const fs::path& file) {
  // An existing marker is accepted and emptied, while a symbolic link under that name makes the
  // open fail.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return util::sync_folder(file.parent_path());
}

}  // namespace

Result<void> close_record(const fs::path& folder) {
  // The record renamed to the marker closes the folder in one step and makes no new file.
  if (::rename((folder / "record.json").c_str(), (folder / "closed").c_str()) == 0) {
    // The folder already reads as closed here, so a failed flush is logged and not returned.
    const std::error_code flushed = util::sync_folder(folder);
    test_stop_point("closing");
    if (flushed) diag::write(fmt::format("content txn: closed {} without flushing it ({})", folder.string(), err_text(flushed)));
    return {};
  }
  // Reached when the rename fails, for example because record.json is already gone. Removing a
  // missing record is no error, so the marker alone then settles it.
  std::error_code marker = write_marker(folder / "closed");
  test_stop_point("closing");
  std::error_code record;
  fs::remove(folder / "record.json", record);
  // Either half is enough: a folder with a marker, or one without a record, is not open to
  // open_txns.
  if (!marker && !record) return {};
  if (marker && !record) {
    diag::write(fmt::format("content txn: closed {} without its marker ({})", folder.string(), err_text(marker)));
    return {};
  }
  if (!marker) {
    diag::write(fmt::format("content txn: closed {} by its marker; the record stays ({})",
                            folder.string(), err_text(record)));
    return {};
  }
  return error::fail(v::ModsInstancePath{
      .path = (folder / "record.json").string(),
      .details = fmt::format("could not close the update record (marker: {}; record: {})",
                             err_text(marker), err_text(record))});
}

// Both fields stay empty when there is no "keep" file or no "files" folder. After a successful
// move "files" is gone, so a repeated call finds nothing to do.
KeptMove move_kept_files(const fs::path& folder, const fs::path& instance) {
  std::string text;
  if (auto ec = util::read_file_bytes(folder / "keep", text)) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return {std::nullopt, err_text(ec)};
  }
  auto files = platform::entry_exists(folder / "files");
  if (!files) return {std::nullopt, err_text(files.error())};
  if (!*files) return {};
  // The text was read from the disk, so it is checked again even though begin_txn checked the
  // plan.
  if (!is_plain_rel(text)) return {std::nullopt, "an unsafe keep folder: " + text};
  fs::path dest = join_rel(instance, text);
  auto taken = platform::entry_exists(dest);
  if (!taken) return {std::nullopt, err_text(taken.error())};
  if (*taken) {
    // Candidates are built from the first name, not the last one tried: "K", then "K (2)", "K (3)"
    // up to "K (99)".
    const fs::path first = dest;
    bool found = false;
    for (int n = 2; n <= 99 && !found; ++n) {
      fs::path candidate = first.parent_path() / fmt::format("{} ({})", first.filename().string(), n);
      auto used = platform::entry_exists(candidate);
      if (!used) return {std::nullopt, err_text(used.error())};
      if (!*used) {
        dest = candidate;
        found = true;
      }
    }
    if (!found) return {std::nullopt, "no free name for " + first.string()};
  }
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  // One rename moves the whole tree, so the kept files arrive together or not at all.
  if (!ec) fs::rename(folder / "files", dest, ec);
  if (ec) return {std::nullopt, err_text(ec)};
  return {dest, std::nullopt};
}

// Takes the transaction by value, so the instance's lock is free once this returns.
Result<void> drop_untouched_txn(ContentTxn txn) {
  std::error_code ec;
  // Goes before the closing. Copies already linked into "files" would otherwise be moved to the
  // keep folder by move_kept_files if the closed folder outlived this call, though nothing was
  // replaced.
  fs::remove(txn.folder / "keep", ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(instance_path(txn.folder / "keep", ec));
  if (auto closed = close_record(txn.folder); !closed) return closed;
  remove_txn_dir(txn.folder, "after dropping it (the next start removes it)");
  return {};
}

// Closing is the point of no return: if it fails the error is returned and the transaction stays
// open. A failure after it is only logged, because the changes stand.
Result<KeptFiles> finish_txn(ContentTxn& txn, TxnFolderDeletion deletion) {
  if (auto closed = close_txn(txn); !closed) return error::fail(std::move(closed.error()));
  KeptMove moved = move_kept_files(txn.folder, txn.instance);
  if (moved.failure) {
    diag::write(fmt::format(
        "content txn: closed {} but could not move its kept files ({}); the next start retries",
        txn.folder.string(), *moved.failure));
    // The folder is not deleted here, as it still holds the only copies of the replaced files.
    return KeptFiles{KeptFiles::Kind::LeftIn, txn.folder / "files"};
  }
  // Runs after the kept files have left the folder; with no keep folder they are deleted along
  // with it.
  if (deletion == TxnFolderDeletion::Background)
    platform::remove_in_background(txn.folder, "content txn: a closed update");
  else
    remove_txn_dir(txn.folder, "after closing it (the next start removes it)");
  if (moved.moved_to) return KeptFiles{KeptFiles::Kind::MovedTo, *moved.moved_to};
  return KeptFiles{};
}

}  // namespace quarnel::mods::txn
