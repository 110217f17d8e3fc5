/*
 * Loads, changes and saves the installed-mods.json of an instance, with one lock per file path.
 * Simple changes run through locked_change, which holds the lock from load to save. Pack changes
 * can also be split: prepare_pack_rows keeps the lock inside its result until write_prepared is
 * done, while draft_pack_rows works mostly without the lock and take_draft accepts the draft only
 * if the file's bytes are still the same. The load and save functions take no registry lock
 * themselves, so the callers here hold it around them. A small memo of parsed registries and a
 * table of listing pauses are shared by the whole process, each behind its own mutex.
 */
#include "mods/installed/installed_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/store.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace v = error::variants;
namespace fs = std::filesystem;

Error instance_path_error(const fs::path& path, std::string details) {
  return v::ModsInstancePath{.path = path.string(), .details = std::move(details)};
}

Error instance_path_error(const fs::path& path, const std::error_code& ec) {
  return instance_path_error(path, ec.message());
}

namespace {

constexpr std::string_view kRegistryName = "installed-mods.json";

}  // namespace

// The lock, the pause count and the memo entry are all keyed from this path, so code that builds
// the path in another way could miss them.
fs::path registry_file_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / kRegistryName;
}

std::shared_ptr<std::mutex> registry_lock(const fs::path& file) { return util::path_lock(file); }

namespace {

std::mutex& pause_mutex() {
  static std::mutex m;
  return m;
}
// Maps a registry's lock key to the number of live pauses on it. Access needs pause_mutex held,
// and a count that reaches zero is erased, so the mere presence of a key means paused.
std::unordered_map<std::string, int>& pauses() {
  static std::unordered_map<std::string, int> table;
  return table;
}
// An empty key marks a pause that was moved from and owns no count. With two pauses on one
// instance the count is 2: the first release leaves 1 and the listing still paused, the second
// erases the entry.
void release_pause(const std::string& key) {
  if (key.empty()) return;
  std::lock_guard lock(pause_mutex());
  if (auto it = pauses().find(key); it != pauses().end() && --it->second == 0) pauses().erase(it);
}

}  // namespace

// The count goes up before the registry lock is taken, so a listing that gets the lock afterwards
// already sees the pause. The guard taken at the end is dropped at once: it only waits for the
// current holder. A thread that already holds this registry's guard must not build a pause, as it
// would wait for itself.
ListingPause::ListingPause(const fs::path& instance_dir) {
  const fs::path file = registry_file_path(instance_dir);
  key_ = util::path_lock_key(file).native();
  {
    std::lock_guard lock(pause_mutex());
    // A first pause starts from the zero that operator[] inserts. The block ends before the
    // registry lock is requested, so the two locks are not held together here.
    ++pauses()[key_];
  }
  // A listing that began before the pause ends before anything of the change moves.
  (void)lock_registry(file);
}

ListingPause::~ListingPause() { release_pause(key_); }

// The pause held so far is released first, then the other's count changes owner without being
// touched. Without the self check, assigning a pause to itself would give up its own count.
ListingPause& ListingPause::operator=(ListingPause&& other) noexcept {
  if (this != &other) {
    release_pause(key_);
    key_ = std::exchange(other.key_, {});
  }
  return *this;
}

// The answer is a snapshot. Asked while holding the registry lock, a false holds until that lock
// is released in the sense that a new pause cannot finish its constructor before then.
bool listing_paused(const fs::path& instance_dir) {
  const std::string key = util::path_lock_key(registry_file_path(instance_dir)).native();
  std::lock_guard lock(pause_mutex());
  return pauses().contains(key);
}

// Renames within the same folder and appends the time in milliseconds, as in
// installed-mods.json.damaged-1700000000000, so earlier damaged copies keep their names. A failed
// rename is logged and answered with false, and the file stays where it was.
bool keep_damaged_aside(const fs::path& file, std::string_view reason, std::string_view area) {
  const fs::path aside = file.parent_path() /
                         fmt::format("{}.damaged-{}", file.filename().string(),
                                     unix_millis(std::chrono::system_clock::now()));
  std::error_code moved;
  fs::rename(file, aside, moved);
  diag::write(fmt::format("{} {} could not be read ({}); {}", area, file.string(), reason,
                          moved ? "could not be kept aside: " + moved.message()
                                : "kept as " + aside.filename().string()));
  return !moved;
}

RegistryGuard lock_registry(const fs::path& file) { return RegistryGuard(registry_lock(file)); }

namespace {

// The registries last read or written, each with the exact bytes it came from or went to: a
// big pack's registry takes milliseconds to parse and one change reads it several times. A file
// is only taken from here when its bytes are those bytes, so an edit from outside is always
// read again.
class ParsedRegistries {
 public:
  // A key has at most one entry, because keep and rename erase a duplicate first; differing text
  // can therefore end the search at once. The record is returned as a copy, so the caller may
  // change it freely.
  std::optional<InstalledRegistry> find(const fs::path& key, std::string_view text) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      if (it->text != text) return std::nullopt;
      // With entries A, B and a hit on B, this gives B, A, which leaves the least recently used
      // entry at the back for keep to drop.
      std::rotate(entries_.begin(), it, it + 1);  // most recent first
      return entries_.front().record;
    }
    return std::nullopt;
  }

  // The old entry goes before the size test, so a registry that shrank below the limit does not
  // leave its former text in memory.
  void keep(const fs::path& key, std::string text, const InstalledRegistry& record) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    // A small registry parses in no time: not worth the memory.
    if (text.size() < kWorthKeeping) return;
    if (entries_.size() == kEntries) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{key, std::move(text), record});
  }

  // Erasing the target's entry first keeps keys unique. If both keys are equal, the entry itself
  // is dropped, which costs one parse.
  void rename(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == to; });
    for (auto& e : entries_)
      if (e.key == from) e.key = to;
  }

  void forget(const fs::path& key) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  }

 private:
  static constexpr std::size_t kEntries = 2;
  // In bytes of text: 16,384 is kept, 16,383 is not.
  static constexpr std::size_t kWorthKeeping = 16 * 1024;
  struct Entry {
    fs::path key;
    std::string text;
    InstalledRegistry record;
  };
  // Guards entries_. Each method locks it for itself, so none of them may call another.
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

ParsedRegistries& parsed_registries() {
  static auto* memo = new ParsedRegistries;  // never destroyed: a detached reader may outlive exit
  return *memo;
}

}  // namespace

// Touches no file, only the key in the memo.
void registry_folder_moved(const fs::path& from_instance, const fs::path& to_instance) {
  // Only ever taken when the file still holds the bytes kept, so a wrong guess costs a parse.
  parsed_registries().rename(util::path_lock_key(registry_file_path(from_instance)), util::path_lock_key(registry_file_path(to_instance)));
}

// A missing file is a valid empty registry. Failing to look for or read the file is an error,
// while text that does not parse is moved aside and answered as an empty registry, so success does
// not prove that the file was readable as JSON.
Result<InstalledRegistry> load_installed_registry(const fs::path& file) {
  std::error_code ec;
  const bool present = fs::exists(file, ec);
  // Must come before the test of present: exists also returns false on an error, and taking that
  // for a missing file would let the next save replace a registry that is still there.
  if (ec) return error::fail(instance_path_error(file, ec));
  if (!present) return InstalledRegistry{};
  std::string text;
  if (const auto read = util::read_file_bytes(file, text))
    return error::fail(instance_path_error(file, read));
  const fs::path key = util::path_lock_key(file);
  if (auto known = parsed_registries().find(key, text)) return std::move(*known);
  auto record = ipc::read_record<InstalledRegistry>(text, file.string());
  if (record) parsed_registries().keep(key, std::move(text), *record);
  if (!record) {
    // Read as empty, as before; but the next save would wipe what the file still says.
    const auto* io = record.error().get<v::Io>();
    keep_damaged_aside(file, io ? io->details : record.error().message(), "[mods]");
    return InstalledRegistry{};
  }
  return record;
}

namespace {

// Builds the whole text before anything touches the disk, so a record that cannot be encoded
// leaves the file as it was.
Result<std::string> registry_text(const fs::path& file, const InstalledRegistry& record) {
  auto text = ipc::record_file_text(record, file.string());
  if (!text) {
    const auto* io = text.error().get<v::Io>();
    return error::fail(v::ModsDecode{.platform = std::string(kRegistryName),
                                     .details = io ? io->details : text.error().message()});
  }
  return std::move(*text);
}

// `staged`: the text already written under a temporary name, put in place by a rename.
Result<void> write_registry_text(const fs::path& file, std::string text, const InstalledRegistry& record,
                                 util::StagedReplace* staged = nullptr) {
  std::error_code ec;
  // A staged text already sits in its folder, which draft_pack_rows created. In that case ec stays
  // clear and the check below passes.
  if (!staged) fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(instance_path_error(file.parent_path(), ec));
  const fs::path key = util::path_lock_key(file);
  // Both ways return an error code that tests true on failure. With staged, the text argument is
  // not written; it only feeds the memo, so it must equal what was staged.
  if (const auto written = staged ? staged->commit() : util::replace_file(file, text)) {
    parsed_registries().forget(key);
    return error::fail(instance_path_error(file, written));
  }
  // What is written reads back as this record: the next read of these bytes needs no parse.
  parsed_registries().keep(key, std::move(text), record);
  return {};
}

}  // namespace

// The caller holds the registry lock; taking it here would block locked_change on itself.
Result<void> save_installed_registry(const fs::path& file, const InstalledRegistry& record) {
  auto text = registry_text(file, record);
  if (!text) return error::fail(std::move(text.error()));
  return write_registry_text(file, std::move(*text), record);
}

// Each step applies to every version up to its bound, oldest first: version 1 goes through both,
// version 2 only through the second. The result tells the caller whether the record needs saving.
bool upgrade_installed_registry(InstalledRegistry& record) {
  if (record.version >= InstalledRegistry::kCurrentVersion) return false;
  if (record.version <= 1 && record.pack_origin) {
    auto& files = record.pack_origin->files;
    // For example, "mods/a.jar" stays and "resourcepacks/b.zip" goes.
    std::erase_if(files, [](const PackOriginFile& f) { return !f.install_path.starts_with("mods/"); });
  }
  if (record.version <= 2) {
    for (auto& row : record.mods) {
      // Rows that have a source keep their flag.
      if (!row.source) row.enrich_attempted = false;
    }
  }
  record.version = InstalledRegistry::kCurrentVersion;
  return true;
}

namespace {

// One load-change-save under the instance's registry lock; `change` answers whether to save.
template <class Change>
Result<void> locked_change(const fs::path& instance_dir, Change change) {
  const fs::path file = registry_file_path(instance_dir);
  // Held over load, change and save, so two threads cannot start from the same contents and lose
  // one of the changes. The callback must not call a function that locks this registry again,
  // since std::mutex is not recursive.
  const auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  // A refused change counts as success and leaves the file unwritten.
  if (!change(*record)) return {};
  return save_installed_registry(file, *record);
}

bool same_sha(std::string_view a, std::string_view b) { return util::ascii_iequals(a, b); }

}  // namespace

// Reading can write: an old record is upgraded and saved before it is returned, and a failure of
// that save fails the read. A current record is not written back.
Result<InstalledRegistry> read_installed_registry(const fs::path& instance_dir) {
  InstalledRegistry out;
  auto done = locked_change(instance_dir, [&out](InstalledRegistry& record) {
    const bool upgraded = upgrade_installed_registry(record);
    out = record;
    return upgraded;
  });
  if (!done) return error::fail(std::move(done.error()));
  return out;
}

// An empty optional means the registry has no pack origin; it is not an error.
Result<std::optional<PackOrigin>> get_pack_origin(const fs::path& instance_dir) {
  auto record = read_installed_registry(instance_dir);
  if (!record) return error::fail(std::move(record.error()));
  return std::move(record->pack_origin);
}

Result<void> upsert_installed(const fs::path& instance_dir, InstalledMod row) {
  std::vector<InstalledMod> rows;
  rows.push_back(std::move(row));
  return upsert_installed_rows(instance_dir, std::move(rows));
}

// A row replaces those with the same hash and goes to the end: A, B with a new A becomes B, A. If
// the input repeats a hash, the later row wins.
Result<void> upsert_installed_rows(const fs::path& instance_dir, std::vector<InstalledMod> rows) {
  return locked_change(instance_dir, [&rows](InstalledRegistry& record) {
    for (auto& row : rows) {
      std::erase_if(record.mods, [&row](const InstalledMod& m) { return same_sha(m.sha1, row.sha1); });
      record.mods.push_back(std::move(row));
    }
    return true;
  });
}

// A hash that matches nothing is no error, and the file is still written.
Result<void> remove_installed(const fs::path& instance_dir, std::string_view sha1) {
  return locked_change(instance_dir, [sha1](InstalledRegistry& record) {
    std::erase_if(record.mods, [sha1](const InstalledMod& m) { return same_sha(m.sha1, sha1); });
    return true;
  });
}

namespace {

// Rows that are kept stay in order and the new ones follow. A hash in both removed and rows loses
// its old row and gains the new one.
void change_pack_rows(InstalledRegistry& record, const std::vector<std::string>& removed, std::vector<InstalledMod> rows,
                      PackOrigin origin) {
  // The rows removed, and those a new row replaces, go in one pass: a big pack's thousands of
  // comparisons each way added up. Of two new rows for one file the later one stays.
  std::unordered_set<std::string> gone;
  for (const auto& sha : removed) gone.insert(util::ascii_lower(sha));
  std::unordered_map<std::string, std::size_t> last;
  // Later indexes overwrite earlier ones. For hashes AB, CD, ab the map holds ab at 2 and cd at 1,
  // so the loop at the end skips row 0.
  for (std::size_t i = 0; i < rows.size(); ++i) last[util::ascii_lower(rows[i].sha1)] = i;
  std::erase_if(record.mods, [&](const InstalledMod& m) {
    const std::string sha = util::ascii_lower(m.sha1);
    return gone.contains(sha) || last.contains(sha);
  });
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (last.at(util::ascii_lower(rows[i].sha1)) == i) record.mods.push_back(std::move(rows[i]));
  record.pack_origin = std::move(origin);
}

}  // namespace

Result<void> write_pack_rows(const fs::path& instance_dir, std::vector<std::string> removed,
                             std::vector<InstalledMod> rows, PackOrigin origin) {
  // Moving the captured arguments is fine because locked_change calls the callback at most once.
  return locked_change(instance_dir, [&](InstalledRegistry& record) {
    change_pack_rows(record, removed, std::move(rows), std::move(origin));
    return true;
  });
}

// Nothing is written yet. The returned value owns the registry lock, so until it is destroyed,
// other calls here that lock the same registry wait, and one made on the same thread would wait
// for itself.
Result<PreparedRegistry> prepare_pack_rows(const fs::path& instance_dir, std::vector<std::string> removed,
                                           std::vector<InstalledMod> rows, PackOrigin origin) {
  const fs::path file = registry_file_path(instance_dir);
  auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  change_pack_rows(*record, removed, std::move(rows), std::move(origin));
  auto text = registry_text(file, *record);
  if (!text) return error::fail(std::move(text.error()));
  return PreparedRegistry{
      .guard = std::move(guard), .file = file, .record = std::move(*record), .text = std::move(*text), .staged = {}};
}

// Taken by value so that the guard lives until the write has finished and is then released with
// the parameter.
Result<void> write_prepared(PreparedRegistry prepared) {
  return write_registry_text(prepared.file, std::move(prepared.text), prepared.record,
                             prepared.staged ? &*prepared.staged : nullptr);
}

namespace {

// The registry file's bytes, or none when there is no file.
Result<std::optional<std::string>> registry_bytes(const fs::path& file) {
  std::error_code ec;
  const bool present = fs::exists(file, ec);
  if (ec) return error::fail(instance_path_error(file, ec));
  // No file and an empty file are different answers, so take_draft notices when one turns into the
  // other.
  if (!present) return std::optional<std::string>();
  std::string text;
  if (const auto read = util::read_file_bytes(file, text)) return error::fail(instance_path_error(file, read));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<DraftRegistry> draft_pack_rows(const fs::path& instance_dir, std::vector<std::string> removed,
                                      std::vector<InstalledMod> rows, PackOrigin origin) {
  const fs::path file = registry_file_path(instance_dir);
  DraftRegistry out;
  {
    // One guard covers both reads, so base holds the bytes the record came from. If the load moves
    // a damaged file aside, base still holds its bytes, and take_draft then finds no match.
    const auto guard = lock_registry(file);
    auto base = registry_bytes(file);
    if (!base) return error::fail(std::move(base.error()));
    auto record = load_installed_registry(file);
    if (!record) return error::fail(std::move(record.error()));
    out.base = std::move(*base);
    out.record = std::move(*record);
  }
  // From here on the lock is free: merging and encoding a large registry does not hold up others,
  // and take_draft checks later whether the file changed meanwhile.
  change_pack_rows(out.record, removed, std::move(rows), std::move(origin));
  auto text = registry_text(file, out.record);
  if (!text) return error::fail(std::move(text.error()));
  out.text = std::move(*text);
  std::error_code made;
  fs::create_directories(file.parent_path(), made);
  // Staging only saves time later. If the folder or the temporary file cannot be made, staged
  // stays empty and write_prepared writes the text itself, reporting any error then.
  if (!made) {
    out.staged.emplace(file, out.text);
    if (out.staged->error()) out.staged.reset();
  }
  return out;
}

// An empty optional means the file changed since the draft was made, so the caller has to start
// from the new contents. The comparison runs under the guard that the result then carries, which
// leaves no gap for another lock holder between check and write.
Result<std::optional<PreparedRegistry>> take_draft(const fs::path& instance_dir, DraftRegistry draft) {
  const fs::path file = registry_file_path(instance_dir);
  auto guard = lock_registry(file);
  auto now = registry_bytes(file);
  if (!now) return error::fail(std::move(now.error()));
  if (*now != draft.base) return std::optional<PreparedRegistry>();
  return std::optional<PreparedRegistry>(PreparedRegistry{.guard = std::move(guard),
                                                           .file = file,
                                                           .record = std::move(draft.record),
                                                           .text = std::move(draft.text),
                                                           .staged = std::move(draft.staged)});
}

// Only the first matching row is changed, and the break also keeps the moved list from being used
// twice. Without a match the call still succeeds.
Result<void> set_requires(const fs::path& instance_dir, std::string_view sha1,
                          std::vector<std::string> requires_list) {
  return locked_change(instance_dir, [&](InstalledRegistry& record) {
    for (auto& m : record.mods) {
      if (same_sha(m.sha1, sha1)) {
        m.requires_ = std::move(requires_list);
        break;
      }
    }
    return true;
  });
}

// An empty optional removes the origin and leaves the mod rows alone.
Result<void> set_pack_origin(const fs::path& instance_dir, std::optional<PackOrigin> origin) {
  return locked_change(instance_dir, [&origin](InstalledRegistry& record) {
    record.pack_origin = std::move(origin);
    return true;
  });
}

Result<void> set_pack_origin_extras(const fs::path& instance_dir, std::vector<SkippedOverride> skipped,
                                    std::vector<InertLoaderJar> inert) {
  return locked_change(instance_dir, [&](InstalledRegistry& record) {
    // Without an origin there is nothing to attach the lists to: they are dropped, the file is not
    // written, and the call succeeds.
    if (!record.pack_origin) return false;
    record.pack_origin->skipped_overrides = std::move(skipped);
    record.pack_origin->inert_loader_jars = std::move(inert);
    return true;
  });
}

}  // namespace quarnel::mods
