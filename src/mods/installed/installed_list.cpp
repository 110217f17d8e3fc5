/*
 * Settles an instance's registry with the jars in its mods folder and returns the rows. A listing
 * takes the registry lock, loads the record, hashes the folder's jars through the memos, then
 * follows, drops and adopts rows in that order before saving the registry and, last, the hash
 * memo. A folder that cannot be scanned fails the whole listing before a row is touched, so an
 * unreadable folder is not mistaken for an empty one. While a listing pause is held for the
 * instance, the rows come back without a look at the folder.
 */
#include "mods/installed/installed_list.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <unordered_map>

#include "mods/installed/installed_hashes.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kDisabled = ".disabled";

struct ScannedJar {
  std::string filename;  // ".disabled" removed
  std::string sha1;
  bool enabled = true;
};

Error folder_error(const fs::path& folder, std::string details) {
  return v::ModsInstancePath{.path = folder.string(), .details = std::move(details)};
}

// The jar a file name stands for: "<name>.jar", or one switched off as "<name>.disabled".
std::optional<ScannedJar> jar_of_name(const std::string& name) {
  // The suffix is tested first and whatever precedes it is accepted: "a.jar.disabled" gives
  // "a.jar" switched off, and "notes.txt.disabled" gives "notes.txt". The match is case-sensitive,
  // so "A.JAR" is no jar.
  if (name.ends_with(kDisabled)) {
    // A file named only ".disabled" names no jar at all.
    if (name.size() == kDisabled.size()) return std::nullopt;
    return ScannedJar{.filename = name.substr(0, name.size() - kDisabled.size()), .sha1 = {}, .enabled = false};
  }
  if (name.ends_with(".jar")) return ScannedJar{.filename = name, .sha1 = {}, .enabled = true};
  return std::nullopt;
}

// Jars of the folder in listing order; links and folders are never followed.
Result<std::vector<ScannedJar>> scan(const fs::path& dir, const HashMemo& prior, HashMemo& fresh) {
  std::vector<ScannedJar> jars;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // The iterator reports a failure through `ec`, which ends the loop; the check after it turns a
  // listing cut short into an error rather than a shorter list of jars, which would cost the
  // missing ones their rows.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code kind;
    const auto status = it->symlink_status(kind);
    // Renamed or removed since the listing saw it (a switch on or off by another caller).
    if (kind == std::errc::no_such_file_or_directory) continue;
    if (kind) return error::fail(folder_error(dir, kind.message()));
    if (status.type() != fs::file_type::regular) continue;
    const std::string name = path.filename().string();
    auto named = jar_of_name(name);
    if (!named) continue;
    ScannedJar jar = std::move(*named);
    const auto stamp = regular_file_stamp(path, false);
    if (!stamp) continue;  // gone or replaced since the listing saw it
    auto sha1 = memoized_jar_sha1(path, *stamp, prior, name);
    if (!sha1 && !regular_file_stamp(path, false)) continue;  // gone while it was read
    if (!sha1) return error::fail(std::move(sha1.error()));
    // Keyed by the name on disk, ".disabled" included, since that is the name the next listing
    // looks up.
    fresh.insert(name, *stamp, *sha1);
    jar.sha1 = std::move(*sha1);
    jars.push_back(std::move(jar));
  }
  if (ec) return error::fail(folder_error(dir, ec.message()));
  return jars;
}

// Tells an absent folder from a link whose target is gone. The first counts as no jars, which lets
// every row be dropped; the second is an error, so the rows survive, for example while a linked
// drive is not mounted.
Result<std::vector<ScannedJar>> scan_if_present(const fs::path& dir, const HashMemo& prior,
                                                HashMemo& fresh) {
  std::error_code ec;
  // exists() follows links and answers false for a dangling one, so the entry itself is looked at
  // below.
  const bool present = fs::exists(dir, ec);
  if (ec) return error::fail(folder_error(dir, ec.message()));
  if (present) return scan(dir, prior, fresh);
  const auto entry = fs::symlink_status(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return std::vector<ScannedJar>{};
    return error::fail(folder_error(dir, ec.message()));
  }
  if (entry.type() == fs::file_type::symlink) {
    const auto target = fs::read_symlink(dir, ec);
    if (ec) return error::fail(folder_error(dir, ec.message()));
    return error::fail(folder_error(dir, "links to a missing target: " + target.string()));
  }
  return std::vector<ScannedJar>{};
}

}  // namespace

fs::path mods_dir(const fs::path& instance_dir) { return instance_dir / ".minecraft" / "mods"; }

std::string rfc3339_now() {
  const auto now = std::chrono::system_clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
  long frac = static_cast<long>(ns % 1'000'000'000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string fraction;
  if (frac != 0) {
    // Zeros go in groups of three, down to three digits at least: 120,000,000 ns is ".120000000",
    // then ".120000", then ".120", while 500 ns stays ".000000500".
    fraction = fmt::format(".{:09}", frac);
    while (fraction.size() > 4 && fraction.ends_with("000")) fraction.resize(fraction.size() - 3);
  }
  return std::string(base) + fraction + "+00:00";
}

namespace {

// The registry reconciled with the folder; `fresh` is what the folder's jars hash to now.
Result<bool> reconcile(const fs::path& instance_dir, InstalledRegistry& record, const HashMemo& prior,
                       HashMemo& fresh) {
  // The scan comes before any edit of the record, so a failure leaves the rows as they were.
  auto scanned = scan_if_present(mods_dir(instance_dir), prior, fresh);
  if (!scanned) return error::fail(std::move(scanned.error()));
  const auto& jars = *scanned;

  bool changed = false;
  if (!jars.empty()) {
    // The first jar in listing order by SHA-1, then by exact name, then by name in any case.
    std::unordered_map<std::string, const ScannedJar*> by_sha, by_name, by_folded_name;
    // emplace keeps the entry already there, so the first jar in listing order wins for equal
    // hashes or names.
    for (const auto& j : jars) {
      by_sha.emplace(util::ascii_lower(j.sha1), &j);
      by_name.emplace(j.filename, &j);
      by_folded_name.emplace(util::ascii_lower(j.filename), &j);
    }
    const auto find = [](const auto& map, const std::string& key) -> const ScannedJar* {
      const auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    };
    for (auto& row : record.mods) {
      // The hash goes first so that a renamed jar keeps its row. Where only the name matches, the
      // row keeps its recorded SHA-1: other bytes placed under "a.jar" leave the row as it was and
      // count as no change.
      const ScannedJar* pick = find(by_sha, util::ascii_lower(row.sha1));
      if (!pick) pick = find(by_name, row.filename);
      if (!pick) pick = find(by_folded_name, util::ascii_lower(row.filename));
      if (!pick) continue;
      if (row.filename != pick->filename) {
        row.filename = pick->filename;
        changed = true;
      }
      if (row.enabled != pick->enabled) {
        row.enabled = pick->enabled;
        changed = true;
      }
    }
  }

  std::set<std::string> jar_shas, jar_names;
  for (const auto& j : jars) {
    jar_shas.insert(util::ascii_lower(j.sha1));
    jar_names.insert(util::ascii_lower(j.filename));
  }
  const auto before = record.mods.size();
  // A row goes only when neither its hash nor its name, in any case, is in the folder. Rows
  // matched above have already taken their jar's name.
  std::erase_if(record.mods, [&](const InstalledMod& row) {
    return !jar_shas.contains(util::ascii_lower(row.sha1)) &&
           !jar_names.contains(util::ascii_lower(row.filename));
  });
  if (record.mods.size() != before) changed = true;

  // Exact names are enough here, because a row matched by name in another case was given the jar's
  // own spelling above.
  std::set<std::string> known_shas, known_names;
  for (const auto& row : record.mods) {
    known_shas.insert(util::ascii_lower(row.sha1));
    known_names.insert(row.filename);
  }
  for (const auto& j : jars) {
    // The known sets are not extended while adopting, so two new jars with the same bytes each get
    // a row.
    if (known_shas.contains(util::ascii_lower(j.sha1)) || known_names.contains(j.filename)) continue;
    InstalledMod row;
    row.filename = j.filename;
    row.sha1 = j.sha1;
    row.name = j.filename;
    row.installed_at = rfc3339_now();
    row.enabled = j.enabled;
    record.mods.push_back(std::move(row));
    changed = true;
  }
  // Only ever set here; an earlier change nobody has taken yet stays pending when this pass finds
  // nothing new.
  if (changed) record.external_change_pending = true;
  return changed;
}

}  // namespace

Result<bool> reconcile_on_list(const fs::path& instance_dir, InstalledRegistry& record) {
  const HashMemo prior = load_hash_memo(instance_dir);
  // Starts empty and receives only the jars seen now, so entries of removed jars fall out of the
  // memo. After a failed scan it is discarded and the old memo stays.
  HashMemo fresh;
  auto changed = reconcile(instance_dir, record, prior, fresh);
  if (changed.has_value()) save_hash_memo(instance_dir, prior, fresh);
  return changed;
}

bool folder_as_last_listed(const fs::path& instance_dir) {
  const HashMemo memo = load_hash_memo(instance_dir);
  // No entries may mean that no listing has run yet, so an empty memo never confirms the folder,
  // even an empty one.
  if (memo.entries.empty()) return false;
  std::size_t listed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(mods_dir(instance_dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!jar_of_name(name)) continue;
    const auto stamp = regular_file_stamp(it->path(), false);
    if (!stamp) continue;  // no regular file: the listing passes it by too
    if (!memo.get(name, *stamp)) return false;
    ++listed;
  }
  // The count catches removed jars: with "a.jar" and "b.jar" remembered and "b.jar" gone, each jar
  // found still matches, but 1 is not 2.
  return !ec && listed == memo.entries.size();
}

namespace {

Result<std::pair<std::vector<InstalledMod>, bool>> list_locked(const fs::path& instance_dir,
                                                               bool take_flag) {
  const fs::path file = registry_file_path(instance_dir);
  const auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  const bool upgraded = upgrade_installed_registry(*record);
  // Nothing is saved and the flag is reported as unset; one already pending stays in the file for
  // a later listing.
  if (listing_paused(instance_dir)) return std::pair{std::move(record->mods), false};
  const HashMemo prior = load_hash_memo(instance_dir);
  HashMemo fresh;
  auto changed = reconcile(instance_dir, *record, prior, fresh);
  if (!changed) return error::fail(std::move(changed.error()));
  // Read after reconciling, so it covers changes found just now as well as those left by earlier
  // listings.
  const bool flag = take_flag && record->external_change_pending;
  if (take_flag) record->external_change_pending = false;
  // A taken flag forces a save even if no row changed; otherwise the cleared flag would not reach
  // the file and the same change would be reported again.
  if (upgraded || *changed || flag) {
    if (auto saved = save_installed_registry(file, *record); !saved)
      return error::fail(std::move(saved.error()));
  }
  // After the registry: a memo that matches the folder always follows a registry settled with it.
  save_hash_memo(instance_dir, prior, fresh);
  return std::pair{std::move(record->mods), flag};
}

}  // namespace

Result<std::vector<InstalledMod>> list_installed(const fs::path& instance_dir) {
  // Without taking the flag, a change found here is saved as pending for
  // list_taking_external_change to report.
  auto listed = list_locked(instance_dir, false);
  if (!listed) return error::fail(std::move(listed.error()));
  return std::move(listed->first);
}

Result<std::pair<std::vector<InstalledMod>, bool>> list_taking_external_change(
    const fs::path& instance_dir) {
  return list_locked(instance_dir, true);
}

}  // namespace quarnel::mods
