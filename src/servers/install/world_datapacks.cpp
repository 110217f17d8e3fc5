/*
 * Keeps three views of a server world's data packs in step: the entries of its `datapacks` folder,
 * the sidecar rows saying where packs came from, and the pack lists in level.dat. Commands start
 * from a server id, find the world through server.properties, and hold the content claim while
 * they change something. Rows are reconciled with the disk before a listing, an update check or an
 * overwrite decision relies on them. An install writes the zip and then its row, leaving level.dat
 * alone. Enabling, removing and updating to a new name edit level.dat under one shared lock.
 */
#include "servers/install/world_datapacks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "core/app.hpp"
#include "datapacks/detect.hpp"
#include "datapacks/pack_zip.hpp"
#include "datapacks/vanillatweaks.hpp"
#include "diag/diag.hpp"
#include "mods/assets/folder.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/install/install.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/vanillatweaks/build.hpp"
#include "mods/vanillatweaks/catalogue.hpp"
#include "network/jar_cache.hpp"
#include "network/throttle.hpp"
#include "servers/records/server_file.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"
#include "worlds/client_version.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::servers::world_packs {

namespace fs = std::filesystem;
namespace v = error::variants;
using datapacks::IgnoredReason;
using datapacks::Resolution;
using datapacks::WorldPackState;
using sidecar::ServerInstalledRecord;
using worlds::LevelDatPresence;

namespace {

constexpr std::string_view kEscapes = "path escapes the datapacks dir";

// One mutex serves the worlds of all servers in the process. It is held from reading level.dat to
// writing it back, so that two edits cannot start from the same old contents and lose one
// another's change. The sidecar is not covered by it; that has its own guard per world.
std::mutex& server_datapack_lock() {
  static std::mutex m;
  return m;
}

std::string hex_sha1(std::string_view bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// A row with a name and a hash and nothing known of where it came from.
ServerInstalledRecord bare_row(std::string filename, std::string sha1) {
  // Source, project and version stay unset, and that has effects elsewhere: the update check
  // passes over such a row, and a catalogue install does not recognise the file as its own
  // project's.
  ServerInstalledRecord row;
  row.filename = std::move(filename);
  row.sha1 = std::move(sha1);
  return row;
}

// The exact-name, case-variant or no-entry answer; an identity check that finds a file gone is no
// entry, any other failure undecided.
tl::expected<Resolution, std::error_code> resolve(const fs::path& folder, const std::vector<std::string>& names,
                                                  std::string_view filename) {
  auto r = datapacks::resolve_among(folder, names, filename);
  if (!r && r.error() == std::errc::no_such_file_or_directory) return Resolution{};
  return r;
}

// The single listed name equal to `filename` ignoring case.
std::string case_candidate(const std::vector<std::string>& names, std::string_view filename) {
  const std::string wanted = util::unicode_lower(filename);
  // The first match in listing order is taken. With no match the asked name comes back unchanged,
  // so callers still have a name under which to mark the row as undecided.
  for (const auto& n : names)
    if (util::unicode_lower(n) == wanted) return n;
  return std::string(filename);
}

// Names of every entry of a folder; empty for a missing folder; none when it cannot be listed.
std::optional<std::vector<std::string>> entry_names(const fs::path& folder, std::error_code& failure) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  // A failure part way through ends the loop with `ec` set, and the check after it then turns the
  // result into none. A list cut short would make files look missing to callers that decide what
  // to remove or keep.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  if (ec) {
    failure = ec;
    return std::nullopt;
  }
  return out;
}

// A regular level.dat settles the answer; level.dat_old is looked at when there is none. With both
// files the world is Present, with just the old one OnlyOld, and with neither Absent. Installs go
// ahead on Absent, so packs can be put in place before the world is created, but refuse OnlyOld. A
// failed look at either file is an error and is not taken as absence.
Result<std::optional<LevelDatPresence>> world_condition(const fs::path& world) {
  auto level = platform::regular_file_state(world, "level.dat");
  if (!level) return error::fail(std::move(level.error()));
  if (*level) return std::optional(LevelDatPresence::Present);
  auto old = platform::regular_file_state(world, "level.dat_old");
  if (!old) return error::fail(std::move(old.error()));
  return std::optional(*old ? LevelDatPresence::OnlyOld : LevelDatPresence::Absent);
}

Result<fs::path> server_world_dir(core::App& app, const std::string& id) {
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  const fs::path props = paths->runtime / "server.properties";
  std::string text;
  if (const auto ec = util::read_file_bytes(props, text, records::kServerTextCap)) {
    // A missing server.properties counts as empty text and the world directory is worked out from
    // that. Other failures, a file past the cap included, end the lookup, since going on could
    // pick the wrong world and change packs there.
    if (ec != std::errc::no_such_file_or_directory)
      return error::fail(error::io_failure(props.string(), util::file_read_text(ec, records::kServerTextCap)));
    text.clear();
  }
  return records::server_world_dir(paths->runtime, text);
}

// For commands that need the server's Minecraft version as well as its world directory; those that
// need just the directory call server_world_dir directly.
struct RecordAndWorld {
  records::ServerFile record;
  fs::path world;
};

Result<RecordAndWorld> server_record_and_world(core::App& app, const std::string& id) {
  auto server = records::read_existing_server(app.data_root(), id);
  if (!server) return error::fail(std::move(server.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  return RecordAndWorld{std::move(server->record), std::move(*world)};
}

}  // namespace

// Brings the sidecar in line with the folder and answers the resulting rows. Rows whose file is
// gone are dropped, two rows for one file become one, spellings follow the disk, and unrecorded
// pack zips are adopted. One guard spans the load and the save. Failures are logged and not
// returned, so callers get the best list there is and cannot tell a failed pass from a quiet one.
std::vector<ServerInstalledRecord> reconcile_world(const fs::path& world) {
  const sidecar::Guard guard(world);
  auto loaded = sidecar::load(guard);
  if (!loaded) {
    diag::write("server datapacks: reconcile skipped, could not read sidecar in " + world.string() + ": " +
                loaded.error().message());
    // Nothing is saved on this path, so an unreadable sidecar stays as it is on disk. The listing
    // can still show the folder's entries, just without their recorded names and origins.
    return {};
  }
  const fs::path folder = world / "datapacks";
  std::vector<std::string> files;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing folder is treated as an empty one. Other errors return the rows as loaded, because
    // dropping rows needs proof that their files are gone.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      diag::write("server datapacks: reconcile skipped, could not read " + folder.string() + ": " + ec.message());
      return std::move(*loaded);
    }
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      // lstat does not follow links, so links and unpacked folders stay out of `files`. The
      // adoption pass below walks this list, which means neither kind is given a row there.
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(it->path().filename().string());
    }
    // An error part way leaves `files` incomplete. Going on would make rows of unlisted files look
    // absent and erase their provenance, so the pass stops here with the rows untouched.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      diag::write("server datapacks: reconcile skipped, could not read " + folder.string() + ": " + ec.message());
      return std::move(*loaded);
    }
  }
  auto& rows = *loaded;
  // Undecided is kept apart from Absent so that a row is dropped when its file is known to be
  // gone, and not when the check itself failed.
  enum class Outcome { Present, Absent, Undecided };
  std::vector<Outcome> outcome(rows.size());
  std::vector<std::string> on_disk(rows.size());
  // Maps an on-disk name to the index of the row that will keep it. Two rows can lead to the same
  // file, for instance when they differ just in letter case.
  std::map<std::string, std::size_t> holder;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto r = resolve(folder, files, rows[i].filename);
    if (!r) {
      outcome[i] = Outcome::Undecided;
      // The likely on-disk name is remembered so that it can be claimed later. Without that, the
      // adoption pass could add a second, bare row for a file this row already stands for.
      on_disk[i] = case_candidate(files, rows[i].filename);
      diag::write("server datapacks: kept the row for " + rows[i].filename +
                  ", could not tell whether its file is there: " + r.error().message());
      continue;
    }
    if (r->kind == Resolution::Kind::NoEntry) {
      outcome[i] = Outcome::Absent;
      continue;
    }
    outcome[i] = Outcome::Present;
    on_disk[i] = r->entry;
    auto [it, fresh] = holder.emplace(r->entry, i);
    if (fresh) continue;
    const auto& a = rows[it->second];
    const auto& b = rows[i];
    // When one of the two rows has a source, that row wins, so provenance survives. Otherwise the
    // one spelled as on disk wins, and failing that the earlier one stays. Example: row 0 is
    // "Pack.zip" without a source, row 1 is "pack.zip" with one, and both resolve to "Pack.zip".
    // Row 1 takes over, row 0 is dropped, and row 1 is then renamed to "Pack.zip".
    const bool takes = (a.source.has_value() != b.source.has_value())
                           ? b.source.has_value()
                           : (b.filename == r->entry && a.filename != r->entry);
    if (takes) it->second = i;
  }
  bool changed = false;
  std::vector<ServerInstalledRecord> out;
  std::set<std::string> claimed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    switch (outcome[i]) {
      case Outcome::Absent:
        changed = true;
        break;
      case Outcome::Undecided:
        claimed.insert(on_disk[i]);
        out.push_back(rows[i]);
        break;
      case Outcome::Present:
        // Every Present row put its entry into `holder` above, so this lookup finds an index and
        // adds nothing. A row that is not the holder lost the choice made there.
        if (holder[on_disk[i]] != i) {
          diag::write("server datapacks: dropped the row for " + rows[i].filename + ": another row already names " +
                      on_disk[i]);
          changed = true;
          break;
        }
        // The row takes the spelling on disk, so later exact-name lookups, and the "file/" names
        // built from the disk, agree with it.
        if (rows[i].filename != on_disk[i]) {
          rows[i].filename = on_disk[i];
          changed = true;
        }
        claimed.insert(on_disk[i]);
        out.push_back(rows[i]);
        break;
    }
  }
  for (const auto& name : files) {
    // The suffix test is case-sensitive: "pack.zip" can be adopted, "pack.ZIP" is passed over.
    // Claimed names are skipped, which also covers files whose row was undecided.
    if (claimed.contains(name) || !name.ends_with(".zip")) continue;
    auto rooted = datapacks::zip_has_root_pack_mcmeta(folder / name);
    if (!rooted) {
      diag::write("server datapacks: skipping adoption of " + name + ", could not check its root: " + rooted.error().text);
      continue;
    }
    // A zip without pack.mcmeta at its root gets no row. As nothing is recorded about the refusal,
    // the zip is looked at again on the next pass.
    if (!*rooted) continue;
    auto digest = network::regular_file_sha1(folder / name);
    if (!digest) {
      diag::write("server datapacks: skipping adoption of " + name + ", unreadable");
      continue;
    }
    out.push_back(bare_row(name, std::move(digest->sha1)));
    changed = true;
  }
  // The sidecar is written when something differs, so a quiet pass costs no write. A failed save
  // is just logged: the rows returned still reflect this pass, and the next call starts from the
  // old sidecar and works the changes out again.
  if (changed)
    if (auto saved = sidecar::save(guard, out); !saved)
      diag::write("server datapacks: sidecar save failed: " + saved.error().message());
  return out;
}

namespace {

// What the game makes of a pack's pack.mcmeta. Without the server's format only the checks every
// game version makes are told; the rest stays unknown.
datapacks::PackCompat judge_mcmeta(const datapacks::PackMcmeta& mcmeta, std::optional<datapacks::GameFormat> game) {
  using datapacks::PackCompat;
  using datapacks::PackMcmeta;
  using datapacks::WontLoadReason;
  // With a known format the full verdict decides. The checks below are the fallback and can answer
  // WontLoad or Unknown, but not that the pack is compatible.
  if (game) return datapacks::verdict(mcmeta, game);
  const auto wont = [](WontLoadReason r) { return PackCompat{PackCompat::WontLoad{.reason = r}}; };
  if (std::holds_alternative<PackMcmeta::Missing>(mcmeta.value)) return wont(WontLoadReason::NoPackMcmeta);
  if (std::holds_alternative<PackMcmeta::NoPackSection>(mcmeta.value)) return wont(WontLoadReason::NoPackSection);
  if (const auto* d = std::get_if<datapacks::PackDeclaration>(&mcmeta.value);
      d && std::holds_alternative<datapacks::Absent>(d->description))
    return wont(WontLoadReason::NoDescription);
  // Unknown is not WontLoad, so the listing does not mark the pack as ignored and its state comes
  // from the level.dat lists instead.
  return PackCompat{PackCompat::Unknown{}};
}

// The verdict on one pack on disk; none when its pack.mcmeta cannot be read.
std::optional<datapacks::PackCompat> judge_entry(const fs::path& path, bool folder,
                                                 std::optional<datapacks::GameFormat> game) {
  if (folder) {
    std::string bytes;
    // The read answers an error code, so a true value means failure. A folder whose pack.mcmeta is
    // missing or past the cap gets no verdict here, and its state is left to the folder's own
    // classification and to level.dat.
    if (util::read_file_bytes(path / "pack.mcmeta", bytes, datapacks::kMcmetaCap)) return std::nullopt;
    return judge_mcmeta(datapacks::read_pack_mcmeta(bytes).mcmeta, game);
  }
  auto reading = datapacks::read_pack_mcmeta_file(path);
  if (!reading) return std::nullopt;
  return judge_mcmeta(reading->mcmeta, game);
}

}  // namespace

// Merges the sources in a fixed order: entries on disk, then sidecar rows, then names found just
// in level.dat. Later sources fill in or add to what is there. An unreadable folder fails the
// call, whereas an unreadable level.dat still gives a listing, with the states that depend on it
// left empty.
Result<ServerDatapackListing> build_datapack_listing(const fs::path& world, const std::optional<PackJudging>& judge) {
  const fs::path folder = world / "datapacks";
  auto entries = datapacks::classify_world_entries(folder, [](std::string_view, const fs::path&) { return false; });
  if (!entries) return error::fail(error::io_error(folder.string(), entries.error()));
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // Listing can write: this pass may save a changed sidecar before the rows are shown.
  const auto rows = reconcile_world(world);

  ServerDatapackListing listing;
  std::optional<worlds::PackLists> lists;
  if (auto presence = world_condition(world)) {
    listing.level_dat = *presence;
    // A world not created yet gets empty lists, which is different from having none. With empty
    // lists a loadable pack on disk shows as Enabled; with `lists` unset its state stays unknown.
    if (*presence == LevelDatPresence::Absent) {
      lists = worlds::PackLists{};
    } else if (auto read = worlds::read_world_pack_states(world, **presence); read && *read) {
      lists = **read;
    } else {
      diag::write("server datapacks: listing " + world.string() +
                  " with unknown states: could not read its data pack lists: " +
                  (read ? std::string("no lists") : read.error().message()));
    }
  } else {
    diag::write("server datapacks: listing " + world.string() +
                " with unknown states: could not tell whether it has a level.dat: " + presence.error().message());
  }
  std::vector<std::string> enabled, disabled;
  if (lists) {
    // Just the "file/" names refer to entries of this folder, and the prefix is five characters
    // long: "file/terrain.zip" becomes "terrain.zip", while a name such as "vanilla" is left out.
    for (const auto& n : lists->enabled)
      if (n.starts_with("file/")) enabled.push_back(n.substr(5));
    for (const auto& n : lists->disabled)
      if (n.starts_with("file/")) disabled.push_back(n.substr(5));
  }

  // One line of the listing while it is being put together. `entry` is null when nothing on disk
  // has this name, and otherwise points into `entries`, which must stay unchanged until the loop
  // below is done. `row` is empty when the sidecar knows nothing of the pack.
  struct Collected {
    std::string name;
    const datapacks::WorldEntry* entry = nullptr;
    std::optional<ServerInstalledRecord> row;
  };
  std::vector<Collected> collected;
  // `at` gives the position in `collected` for a name and keeps a name from being listed twice.
  // `unknown` holds the names whose row could not be matched to the disk with certainty.
  std::map<std::string, std::size_t> at;
  std::set<std::string> unknown;
  for (const auto& e : *entries) {
    at[e.name] = collected.size();
    collected.push_back({.name = e.name, .entry = &e, .row = std::nullopt});
  }
  for (const auto& row : rows) {
    std::optional<std::string> owner;
    auto r = resolve(folder, names, row.filename);
    if (!r) {
      diag::write("server datapacks: could not tell whether " + row.filename + " is on disk: " + r.error().message() +
                  "; its row shows an unknown state");
      owner = case_candidate(names, row.filename);
      unknown.insert(*owner);
    } else if (r->kind != Resolution::Kind::NoEntry) {
      owner = r->entry;
    }
    // A row that leads to a listed entry is attached to that entry's line, even if its spelling
    // differs. Otherwise it gets a line of its own with no entry, which is later shown as not
    // present.
    if (owner && at.contains(*owner)) {
      collected[at[*owner]].row = row;
    } else if (!at.contains(row.filename)) {
      at[row.filename] = collected.size();
      collected.push_back({.name = row.filename, .entry = nullptr, .row = row});
    }
  }
  // Adds a name known from level.dat alone. If one file matches it ignoring case, that file
  // already has a line and the name is left out: "Pack.zip" in level.dat with "pack.zip" on disk
  // adds nothing. With no match the pack is missing, and with two, such as "pack.zip" and
  // "PACK.zip", it is unclear which is meant, so both cases get a separate line.
  const auto add_listed = [&](const std::string& name) {
    if (at.contains(name)) return;
    const std::string lower = util::unicode_lower(name);
    std::size_t same = 0;
    for (const auto& n : names)
      if (util::unicode_lower(n) == lower) ++same;
    if (same == 1) return;
    at[name] = collected.size();
    collected.push_back({.name = name, .entry = nullptr, .row = std::nullopt});
  };
  for (const auto& n : enabled) add_listed(n);
  for (const auto& n : disabled) add_listed(n);

  const auto listed_in = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const auto& c : collected) {
    ServerDatapackEntry row{.record = c.row.value_or(bare_row(c.name, "")),
                            .state = std::nullopt,
                            .ignored_reason = std::nullopt,
                            .present = c.entry != nullptr,
                            .is_folder = false};
    if (c.entry) {
      std::error_code ec;
      row.is_folder = fs::is_directory(folder / c.name, ec);
    }
    // Entries the folder scan already ignores are not opened, nor is anything judged when the
    // caller passes no `judge`. A WontLoad verdict outranks level.dat, since being listed as
    // enabled does not help a pack the game rejects. Other verdicts are discarded here and
    // `compat` stays unset.
    if (c.entry && !c.entry->ignored && judge) {
      if (auto compat = judge_entry(folder / c.name, row.is_folder, judge->game);
          compat && std::holds_alternative<datapacks::PackCompat::WontLoad>(compat->value)) {
        row.state = WorldPackState::Ignored;
        row.ignored_reason = datapacks::IgnoredReason::NotLoadable;
        row.compat = std::move(compat);
      }
    }
    if (row.ignored_reason) {  // judged above: the game won't load it
    } else if (c.entry && c.entry->ignored) {
      // The order of these branches matters. Being ignored holds whatever level.dat says, so it
      // comes before the test for unknown lists, whose empty branch leaves `state` unset on
      // purpose.
      row.state = WorldPackState::Ignored;
      row.ignored_reason = c.entry->ignored;
    } else if (unknown.contains(c.name) || !lists) {
    } else if (c.entry) {
      // A pack on disk counts as Enabled unless it is in the disabled list and not in the enabled
      // one. So a fresh pack in neither list is Enabled, and so is one that appears in both.
      row.state = listed_in(disabled, c.name) && !listed_in(enabled, c.name) ? WorldPackState::Disabled
                                                                              : WorldPackState::Enabled;
    } else {
      // Nothing on disk carries this name. If level.dat still enables it, it is Orphaned; if just
      // a sidecar row or the disabled list names it, it is NotAdded.
      row.state = listed_in(enabled, c.name) ? WorldPackState::Orphaned : WorldPackState::NotAdded;
    }
    listing.entries.push_back(std::move(row));
  }
  // Lower-cased names decide and the exact spelling breaks ties, so "Pack.zip" and "pack.zip" come
  // out in the same order whichever way the folder was read.
  std::stable_sort(listing.entries.begin(), listing.entries.end(), [](const auto& a, const auto& b) {
    const auto la = util::unicode_lower(a.record.filename), lb = util::unicode_lower(b.record.filename);
    return la != lb ? la < lb : a.record.filename < b.record.filename;
  });
  return listing;
}

namespace {

// An exact name wins. Failing that, a match ignoring case counts if it is the sole one; with two
// candidates the answer is null, because picking either could credit a file with the wrong origin.
// The pointer leads into `rows`, so the vector must outlive it unchanged.
const ServerInstalledRecord* find_datapack_row(const std::vector<ServerInstalledRecord>& rows, std::string_view name) {
  for (const auto& r : rows)
    if (r.filename == name) return &r;
  const ServerInstalledRecord* match = nullptr;
  const std::string lower = util::unicode_lower(name);
  for (const auto& r : rows) {
    if (util::unicode_lower(r.filename) != lower) continue;
    if (match) return nullptr;
    match = &r;
  }
  return match;
}

// The file's SHA-1, empty for anything but a readable regular file.
std::string sha1_if_regular_file(const fs::path& path) {
  struct stat st {}, lst {};
  // stat follows links, so this first test turns away missing targets and links to folders; the
  // lstat after it turns away the remaining links. The empty result differs from every real
  // digest, but two empty strings are equal, which is why callers check that a recorded hash is
  // not empty before comparing.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return "";
  auto digest = network::regular_file_sha1(path);
  return digest ? std::move(digest->sha1) : "";
}

// Whether the row named `b` stands for the pack file `a`.
bool same_datapack_entry(const fs::path& folder, const std::optional<std::vector<std::string>>& names,
                         const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Without a listing two spellings cannot be told apart as one file or two, so just the exact
  // name counts.
  if (!names) return false;
  if (util::unicode_lower(a) != util::unicode_lower(b)) return false;
  auto rb = resolve(folder, *names, b);
  if (!rb) return false;
  // A row whose own file is gone and whose name differs just in case is taken as standing for `a`.
  // After "Pack.zip" is deleted on a request for "pack.zip", this is what clears its row. If both
  // names resolve, they must reach the same entry, so on a case-sensitive disk two real files keep
  // their separate rows.
  if (rb->kind == Resolution::Kind::NoEntry) return true;
  auto ra = resolve(folder, *names, a);
  return ra && ra->kind != Resolution::Kind::NoEntry && ra->entry == rb->entry;
}

std::optional<std::vector<std::string>> list_datapack_names(const fs::path& folder) {
  std::error_code failure;
  auto names = entry_names(folder, failure);
  if (!names)
    diag::write("server datapacks: could not list " + folder.string() + ": " + failure.message() +
                "; matching the exact name only");
  return names;
}

// Drops the rows standing for `filename` (all of them when `keep` is none) and appends `keep`.
Result<void> replace_datapack_rows(const fs::path& world, const std::string& filename,
                                   const std::optional<ServerInstalledRecord>& keep) {
  const sidecar::Guard guard(world);
  const fs::path folder = world / "datapacks";
  // The folder is listed at this point because callers have already placed or deleted the file,
  // and the comparison has to see that result. If the listing fails, the work goes on with exact
  // names.
  const auto names = list_datapack_names(folder);
  auto rows = sidecar::load(guard);
  if (!rows) return error::fail(std::move(rows.error()));
  std::vector<ServerInstalledRecord> out;
  for (auto& r : *rows)
    if (!same_datapack_entry(folder, names, filename, r.filename)) out.push_back(std::move(r));
  // Moving elements out does not change the size of `rows`, so equal sizes mean that no row was
  // dropped. With nothing to append either, the save is skipped.
  if (!keep && out.size() == rows->size()) return {};
  if (keep) out.push_back(*keep);
  return sidecar::save(guard, out);
}

}  // namespace

// Places a pack's bytes and records its row. Name, size, world state, pack kind and any conflict
// are settled before the first write, so a refusal on those grounds leaves the pack files as they
// were. Callers hold the content claim; nothing here takes it. The returned row carries the
// normalised file name, which may differ from `requested`.
Result<ServerInstalledRecord> install_named(const fs::path& world, std::string_view requested, std::string_view bytes,
                                            const std::optional<PackProvenance>& provenance) {
  const std::string name = datapacks::normalize_zip_suffix(requested);
  if (!is_safe_file_name(name)) return error::fail(v::ModsUnsafeFilename{.filename = name});
  if (!name.ends_with(".zip"))
    return error::fail(v::DatapackInvalid{.filename = name, .reason = error::DatapackRejection::NotAZip});
  // The bytes are already in memory here. Callers that read or download a file check its size
  // earlier; for packs built by VanillaTweaks and handed straight to this method, this is the
  // check that applies.
  if (bytes.size() > kDatapackLimit)
    return error::fail(v::DatapackTooLarge{.filename = name,
                                           .size_bytes = static_cast<double>(bytes.size()),
                                           .limit_bytes = static_cast<double>(kDatapackLimit)});
  auto condition = world_condition(world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  // The contents decide and not the name, so a resource pack that ends in .zip is turned away with
  // a reason of its own.
  const auto kind = mods::assets::zip_pack_kind(bytes);
  if (kind != mods::assets::ZipPackKind::Datapack)
    return error::fail(v::DatapackInvalid{.filename = name,
                                          .reason = kind == mods::assets::ZipPackKind::ResourcePack
                                                        ? error::DatapackRejection::IsAResourcePack
                                                        : error::DatapackRejection::NotAPack});
  const auto description = datapacks::read_pack_mcmeta_entry(bytes).description;
  const fs::path folder = world / "datapacks";
  auto target = join_content_name(folder, name, kEscapes);
  if (!target) return error::fail(v::ServerFileInvalid{.filename = name, .reason = std::string(kEscapes)});
  const std::string incoming = hex_sha1(bytes);
  // The conflict check applies to catalogue installs, which must not overwrite a file of another
  // origin. A zip the user picked from disk comes without provenance and goes straight on to the
  // write.
  if (provenance) {
    struct stat st {};
    if (::stat(target->c_str(), &st) != 0) {
      // ENOENT means the name is free. Other errors leave it open what is there, so the install
      // stops.
      if (errno != ENOENT) return error::fail(error::io_error(target->string(), std::error_code(errno, std::generic_category())));
    } else {
      const auto rows = reconcile_world(world);
      const auto* row = find_datapack_row(rows, name);
      // The version is left out of the comparison on purpose: a newer build of the same project
      // has to be able to replace the older one under the same name.
      const bool ours = row && row->source == provenance->source && row->project_id == provenance->project_id;
      struct stat lst {};
      const bool link = ::lstat(target->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
      bool replace = false;
      // A real folder is not replaced. A link is replaced when its row belongs to this project, as
      // its target is not hashed. A regular file is also replaced when it already holds the same
      // bytes, which makes a repeated install succeed and lets it add provenance to a bare row.
      if (S_ISDIR(st.st_mode) && !link) {
        replace = false;
      } else if (link) {
        replace = ours;
      } else {
        replace = ours || util::ascii_iequals(sha1_if_regular_file(*target), incoming);
      }
      if (!replace)
        return error::fail(v::ModsFilenameConflict{.filename = name, .existing_sha = row ? row->sha1 : "", .incoming_sha = incoming});
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  // The file goes first and the row second. If saving the row fails, the pack is still in place
  // and a later reconcile can adopt it, though as a bare row; the other order could leave a row
  // pointing at nothing.
  if ((ec = util::replace_file(*target, bytes))) return error::fail(error::io_error(target->string(), ec));
  ServerInstalledRecord row = bare_row(name, incoming);
  row.name = description ? *description : datapacks::without_zip_suffixes(name);
  if (provenance) {
    row.source = provenance->source;
    row.project_id = provenance->project_id;
    row.version_id = provenance->version_id;
    row.version_number = provenance->version_number;
  }
  if (auto stored = replace_datapack_rows(world, name, row); !stored) return error::fail(std::move(stored.error()));
  return row;
}

namespace {

using Nothing = Result<std::monostate>;

Result<ServerDatapackListing> server_list_datapacks(core::App& app, std::string id) {
  auto found = server_record_and_world(app, id);
  if (!found) return error::fail(std::move(found.error()));
  // The server's data-pack format, from the client jar of its version when one is installed.
  PackJudging judge;
  // Without a recorded version, or when its client jar gives no format, `game` stays unset.
  // `judge` is still passed on, so the checks that hold for all game versions are made.
  if (!found->record.mc_version.empty())
    if (auto f = worlds::read_client_pack_version(app.data_root().versions_dir(), found->record.mc_version))
      judge.game = datapacks::GameFormat{f->major, f->minor};
  return build_datapack_listing(found->world, judge);
}

bool mc_version_supports_datapacks(std::string mc_version) { return mods::local::mc_is_1_13_or_later(mc_version); }

Result<std::string> server_install_datapack(core::App& app, std::string id, std::string zip_path) {
  // The claim lives until the function returns, so it covers finding the world, writing the file
  // and saving the row.
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  const fs::path source(zip_path);
  const std::string name = source.filename().string();
  // A path that ends in a separator, such as "/tmp/", has an empty file name and is refused here,
  // as is a name that is not valid UTF-8.
  if (name.empty() || name == "." || name == ".." || !util::valid_utf8(name))
    return error::fail(error::io_failure("<datapack>", "source path has no filename"));
  // The size decides before anything is read: a huge file is never held in memory.
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  // A failed size query is not reported at this point; the read that follows meets the same path
  // and gives the error.
  if (!ec && size > kDatapackLimit)
    return error::fail(v::DatapackTooLarge{.filename = datapacks::normalize_zip_suffix(name),
                                           .size_bytes = static_cast<double>(size),
                                           .limit_bytes = static_cast<double>(kDatapackLimit)});
  // The read holds the cap again, for a file that says nothing true in its size or grew since.
  std::string bytes;
  if ((ec = util::read_file_bytes(source, bytes, kDatapackLimit))) {
    // The capped read does not tell how large the file is, so the limit plus one is reported, the
    // smallest size that is too large. With a limit of 100 that would be 101.
    if (ec == util::FileReadErrc::TooLarge)
      return error::fail(v::DatapackTooLarge{.filename = datapacks::normalize_zip_suffix(name),
                                             .size_bytes = static_cast<double>(kDatapackLimit) + 1,
                                             .limit_bytes = static_cast<double>(kDatapackLimit)});
    return error::fail(error::io_error(zip_path, ec));
  }
  auto row = install_named(*world, name, bytes);
  if (!row) return error::fail(std::move(row.error()));
  return row->filename;
}

// The on-disk name the game loads under `filename`, none when nothing is there.
Result<std::optional<std::string>> loadable_entry(const fs::path& folder, const std::string& filename) {
  std::error_code failure;
  auto names = entry_names(folder, failure);
  if (!names) return error::fail(error::io_error((folder / filename).string(), failure));
  auto r = resolve(folder, *names, filename);
  if (!r) return error::fail(error::io_error((folder / filename).string(), r.error()));
  // No entry is a valid answer and not an error. The caller then falls back on the asked name, so
  // a level.dat entry whose file is gone can still be switched.
  if (r->kind == Resolution::Kind::NoEntry) return std::optional<std::string>{};
  const fs::path path = folder / r->entry;
  std::error_code ec;
  // An unpacked folder needs pack.mcmeta directly inside it, and a file needs the exact .zip
  // suffix and pack.mcmeta at its root. A zip that cannot be opened is reported as NotAPack as
  // well.
  if (fs::is_directory(path, ec)) {
    if (!fs::is_regular_file(path / "pack.mcmeta", ec))
      return error::fail(v::DatapackInvalid{.filename = filename, .reason = error::DatapackRejection::NotAPack});
    return std::optional(r->entry);
  }
  if (!r->entry.ends_with(".zip"))
    return error::fail(v::DatapackInvalid{.filename = filename, .reason = error::DatapackRejection::NotAZip});
  auto rooted = datapacks::zip_has_root_pack_mcmeta(path);
  if (!rooted || !*rooted)
    return error::fail(v::DatapackInvalid{.filename = filename, .reason = error::DatapackRejection::NotAPack});
  return std::optional(r->entry);
}

Nothing server_set_datapack_enabled(core::App& app, std::string id, std::string filename, bool enabled) {
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  if (!is_safe_file_name(filename)) return error::fail(v::ModsUnsafeFilename{.filename = filename});
  // Taken before the world is examined and held to the end, so the state checked, the lists read
  // and the file written belong together.
  const std::lock_guard lock(server_datapack_lock());
  auto condition = world_condition(*world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  // Unlike an install, this needs an existing level.dat, because the pack lists it edits are
  // stored there.
  if (*condition == LevelDatPresence::Absent) return error::fail(v::ServerWorldNotCreated{});
  auto entry = loadable_entry(*world / "datapacks", filename);
  if (!entry) return error::fail(std::move(entry.error()));
  auto level = worlds::read_level_dat_packs(*world);
  if (!level) return error::fail(std::move(level.error()));
  // The spelling on disk goes into level.dat when there is one: a request for "pack.zip" with
  // "Pack.zip" on disk changes "file/Pack.zip". An unchanged list skips the write, so repeating
  // the command leaves level.dat untouched.
  auto changed = worlds::set_pack_enabled(level->root, "file/" + entry->value_or(filename), enabled);
  if (!changed) return error::fail(std::move(changed.error()));
  if (*changed)
    if (auto written = worlds::level_dat::write_at(*world, *level); !written) return error::fail(std::move(written.error()));
  return std::monostate{};
}

Nothing remove_datapack_entry(const fs::path& folder, const std::string& name) {
  auto path = join_content_name(folder, name, kEscapes);
  if (!path) return error::fail(v::ServerFileInvalid{.filename = name, .reason = std::string(kEscapes)});
  struct stat st {};
  // lstat looks at the entry itself, so a link to a folder is not taken for a folder and
  // remove_all does not run on it. An entry that is already gone counts as success, which lets a
  // removal be repeated.
  if (::lstat(path->c_str(), &st) != 0) {
    if (errno == ENOENT) return std::monostate{};
    return error::fail(error::io_error(path->string(), std::error_code(errno, std::generic_category())));
  }
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    fs::remove_all(*path, ec);
  } else {
    fs::remove(*path, ec);  // a link goes, never what it points at
  }
  if (ec) return error::fail(error::io_error(path->string(), ec));
  return std::monostate{};
}

Nothing server_remove_datapack(core::App& app, std::string id, std::string filename) {
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  if (!is_safe_file_name(filename)) return error::fail(v::ModsUnsafeFilename{.filename = filename});
  const fs::path folder = *world / "datapacks";
  {
    const std::lock_guard lock(server_datapack_lock());
    auto condition = world_condition(*world);
    if (!condition) return error::fail(std::move(condition.error()));
    if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
    std::error_code failure;
    auto names = entry_names(folder, failure);
    if (!names) return error::fail(error::io_error(folder.string(), failure));
    // Uncertainty stops the removal, since a wrong guess between two spellings would delete
    // another pack.
    auto r = resolve(folder, *names, filename);
    if (!r) return error::fail(error::io_error((folder / filename).string(), r.error()));
    const std::optional<std::string> on_disk =
        r->kind == Resolution::Kind::NoEntry ? std::nullopt : std::optional(r->entry);
    std::optional<worlds::LevelDat> level;
    bool changed = false;
    if (*condition == LevelDatPresence::Present) {
      auto read = worlds::read_level_dat_packs(*world);
      if (!read) return error::fail(std::move(read.error()));
      level = std::move(*read);
      // The file has not been deleted yet, so it is still in `names`. It is left out here so that
      // the level.dat edit is given just the entries that will remain.
      std::vector<std::string> others;
      for (const auto& n : *names)
        if (!on_disk || n != *on_disk) others.push_back(n);
      auto removed = worlds::remove_pack_entry(level->root, "file/" + on_disk.value_or(filename), &others);
      if (!removed) return error::fail(std::move(removed.error()));
      changed = *removed;
    }
    // The level.dat change is worked out in memory first, so an unreadable level.dat stops the
    // command while the pack is still there. If the deletion fails, level.dat keeps its entry. If
    // the write after it fails, the command can be run again: it then finds no entry on disk and
    // clears the name by itself.
    if (on_disk)
      if (auto gone = remove_datapack_entry(folder, *on_disk); !gone) return error::fail(std::move(gone.error()));
    if (changed)
      if (auto written = worlds::level_dat::write_at(*world, *level); !written)
        return error::fail(std::move(written.error()));
  }
  // The row goes last, outside the lock. This works with the entry already gone, because a row of
  // the same name in another case then counts as standing for it.
  if (auto rows = replace_datapack_rows(*world, filename, std::nullopt); !rows) return error::fail(std::move(rows.error()));
  return std::monostate{};
}


// The primary file's bytes through the shared download cache; an oversized pack is refused from
// its declared size before anything is fetched.
Result<std::string> download_catalog_datapack(const fs::path& app_dir, const mods::ModVersion& version) {
  const auto& file = version.primary_file;
  const auto too_large = [&](double size) {
    return error::fail(v::DatapackTooLarge{.filename = file.filename, .size_bytes = size,
                                           .limit_bytes = static_cast<double>(kDatapackLimit)});
  };
  if (file.size > static_cast<double>(kDatapackLimit)) return too_large(file.size);
  auto sha1 = mods::vet_primary_file(version);
  if (!sha1) return error::fail(std::move(sha1.error()));
  auto cached = network::fetch_to_cache(app_dir, file.url, *sha1, "mods", file.size, {});
  if (!cached) return error::fail(std::move(cached.error()));
  std::error_code ec;
  // The declared size was tested before the fetch, and the size of the cached file is tested now,
  // before it is read into memory, as the declared one may not match.
  const auto size = fs::file_size(cached->path, ec);
  if (ec) return error::fail(v::ModsCacheIo{.details = cached->path.string() + ": " + ec.message()});
  if (size > kDatapackLimit) return too_large(static_cast<double>(size));
  std::string bytes;
  if ((ec = util::read_file_bytes(cached->path, bytes)))
    return error::fail(v::ModsCacheIo{.details = cached->path.string() + ": " + ec.message()});
  return bytes;
}

PackProvenance provenance_of(const mods::ModVersion& v) {
  return {.source = v.source, .project_id = v.project_id, .version_id = v.version_id, .version_number = v.version_number};
}

// Lets commands refuse a bad name before they take a claim or download anything. install_named
// checks again, since other callers reach it without coming through here.
Result<void> check_datapack_file_name(const std::string& name) {
  if (!is_safe_file_name(name)) return error::fail(v::ModsUnsafeFilename{.filename = name});
  if (!datapacks::normalize_zip_suffix(name).ends_with(".zip"))
    return error::fail(v::DatapackInvalid{.filename = name, .reason = error::DatapackRejection::NotAZip});
  return {};
}

Result<ServerInstalledRecord> server_install_datapack_version(core::App& app, std::string id, mods::ModVersion version) {
  if (auto named = check_datapack_file_name(version.primary_file.filename); !named) return error::fail(std::move(named.error()));
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  // Checked before the download so that a world that cannot take packs costs no transfer.
  // install_named looks again, because the world may have changed in the meantime.
  auto condition = world_condition(*world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  auto bytes = download_catalog_datapack(app.data_root().app_dir(), version);
  if (!bytes) return error::fail(std::move(bytes.error()));
  return install_named(*world, version.primary_file.filename, *bytes, provenance_of(version));
}

Result<std::vector<mods::AssetUpdateCheck>> server_check_datapack_updates(core::App& app, std::string id) {
  auto server = server_record_and_world(app, id);
  if (!server) return error::fail(std::move(server.error()));
  std::vector<mods::AssetUpdateCheck> out;
  for (const auto& row : reconcile_world(server->world)) {
    // Rows without a source and project, such as adopted zips and those picked from disk, have
    // nothing to look up and do not appear in the answer.
    if (!row.source || !row.project_id) continue;
    auto builds = mods::platform_for(*row.source)->datapack_versions(*row.project_id, server->record.mc_version);
    mods::AssetUpdateState state{mods::AssetUpdateState::UpToDate{}};
    // A failed lookup becomes the state of that one pack and the loop goes on, so one unreachable
    // catalogue does not hide the results for the rest.
    if (!builds) {
      // The first build is taken as the latest, and a different id counts as an update. With a row
      // at "v2", the builds [v3, v2] give UpdateAvailable with v3, and [v2, v1] give UpToDate. An
      // empty list or a row without a version id also ends as UpToDate.
      state = {mods::AssetUpdateState::CheckFailed{.reason = builds.error().message()}};
    } else if (row.version_id && !builds->empty() && builds->front().version_id != *row.version_id) {
      state = {mods::AssetUpdateState::UpdateAvailable{.latest = builds->front()}};
    }
    out.push_back({.filename = row.filename, .name = row.name.value_or(""), .state = std::move(state)});
  }
  return out;
}

// Fetches the new build, then takes one of two paths. If the name is the same but for case, the
// file is replaced in place. Otherwise the new pack is placed first, its level.dat entry takes
// over from the old one, and the old file and row go last, so a failure before that leaves the old
// pack on disk. `family` is set for VanillaTweaks packs alone and selects where the bytes come
// from.
Result<ServerDatapackUpdateOutcome> update_one(const mods::ModVersion& target, const fs::path& app_dir,
                                               const fs::path& world, const std::string& old_filename,
                                               const std::optional<std::string>& family) {
  std::string new_name, bytes;
  if (family) {
    auto built = mods::vanillatweaks::download_vt_pack(*family, target.project_id);
    if (!built) return error::fail(std::move(built.error()));
    new_name = std::move(built->filename);
    bytes = std::move(built->bytes);
  } else {
    new_name = target.primary_file.filename;
    auto got = download_catalog_datapack(app_dir, target);
    if (!got) return error::fail(std::move(got.error()));
    bytes = std::move(*got);
  }
  const auto provenance = provenance_of(target);
  if (!is_safe_file_name(old_filename)) return error::fail(v::ModsUnsafeFilename{.filename = old_filename});
  new_name = datapacks::normalize_zip_suffix(new_name);
  if (auto named = check_datapack_file_name(new_name); !named) return error::fail(std::move(named.error()));
  // A VanillaTweaks pack is built on request and has not met the limit yet; catalogue downloads
  // were already tested against it.
  if (bytes.size() > kDatapackLimit)
    return error::fail(v::DatapackTooLarge{.filename = new_name, .size_bytes = static_cast<double>(bytes.size()),
                                           .limit_bytes = static_cast<double>(kDatapackLimit)});
  const bool same_name = util::unicode_lower(new_name) == util::unicode_lower(old_filename);
  // The new name ends in .zip and equals the old one but for case, so an old name caught here has
  // the suffix in another casing, such as "Pack.ZIP". install_named insists on .zip and could not
  // write back under that name.
  if (same_name && !old_filename.ends_with(".zip"))
    return error::fail(v::DatapackLegacyCaseName{.filename = new_name, .legacy = old_filename});
  auto condition = world_condition(world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  const fs::path folder = world / "datapacks";
  const std::string new_sha1 = hex_sha1(bytes);

  if (same_name) {
    const auto rows = reconcile_world(world);
    const auto* row = find_datapack_row(rows, old_filename);
    const std::string old_sha1 = sha1_if_regular_file(folder / old_filename);
    // The file may be replaced if it already holds the new bytes or still matches its recorded
    // hash. A pack edited by hand matches neither and is refused. The check for an empty recorded
    // hash matters because a missing file also hashes to an empty string, and the two would
    // compare as equal.
    const bool accepted = util::ascii_iequals(old_sha1, new_sha1) ||
                          (row && !row->sha1.empty() && util::ascii_iequals(row->sha1, old_sha1));
    if (!accepted)
      return error::fail(v::ModsFilenameConflict{.filename = old_filename, .existing_sha = old_sha1,
                                                 .incoming_sha = row ? row->sha1 : ""});
    // The old spelling is kept: updating "Terrain.zip" with a build called "terrain.zip" writes
    // "Terrain.zip". Its "file/" name in level.dat therefore stays right, level.dat is not
    // touched, and `was_enabled` is left empty.
    auto placed = install_named(world, old_filename, bytes, provenance);
    if (!placed) return error::fail(std::move(placed.error()));
    return ServerDatapackUpdateOutcome{.record = std::move(*placed), .was_enabled = std::nullopt};
  }

  const fs::path target_path = folder / new_name;
  struct stat st {};
  if (::stat(target_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return error::fail(v::ModsFilenameConflict{.filename = new_name, .existing_sha = "", .incoming_sha = new_sha1});
    const std::string there = sha1_if_regular_file(target_path);
    // A file already under the new name is accepted if it holds the very bytes to be written. That
    // lets an update that stopped after placing the new pack be run again.
    if (!util::ascii_iequals(there, new_sha1))
      return error::fail(v::ModsFilenameConflict{.filename = new_name, .existing_sha = there, .incoming_sha = new_sha1});
  } else if (errno != ENOENT) {
    return error::fail(error::io_error(target_path.string(), std::error_code(errno, std::generic_category())));
  }
  std::error_code failure;
  auto names = entry_names(folder, failure);
  if (!names) return error::fail(error::io_error((folder / old_filename).string(), failure));
  auto resolved = resolve(folder, *names, old_filename);
  if (!resolved) return error::fail(error::io_error((folder / old_filename).string(), resolved.error()));
  const std::optional<std::string> on_disk =
      resolved->kind == Resolution::Kind::NoEntry ? std::nullopt : std::optional(resolved->entry);
  const fs::path old_path = folder / on_disk.value_or(old_filename);
  // With the old file present, it must match its recorded hash, because it is deleted further
  // down; a link hashes to an empty string and is refused. If the old file is already gone there
  // is nothing to protect, and the update goes on.
  if (on_disk) {
    const auto rows = reconcile_world(world);
    const auto* row = find_datapack_row(rows, old_filename);
    const std::string old_sha1 = sha1_if_regular_file(old_path);
    if (!(row && !row->sha1.empty() && util::ascii_iequals(row->sha1, old_sha1)))
      return error::fail(v::ModsFilenameConflict{.filename = old_filename, .existing_sha = old_sha1,
                                                 .incoming_sha = row ? row->sha1 : ""});
  }
  auto placed = install_named(world, new_name, bytes, provenance);
  if (!placed) return error::fail(std::move(placed.error()));
  std::optional<bool> was_enabled;
  {
    // The lock is taken after the pack has been placed and covers just the level.dat edit. The
    // world's state is read once more, since the earlier answer was obtained outside the lock.
    const std::lock_guard lock(server_datapack_lock());
    auto now = world_condition(world);
    if (!now) return error::fail(std::move(now.error()));
    if (*now == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
    if (*now == LevelDatPresence::Present) {
      auto level = worlds::read_level_dat_packs(world);
      if (!level) return error::fail(std::move(level.error()));
      const auto lists = worlds::read_pack_lists(level->root);
      const std::string old_id = "file/" + on_disk.value_or(old_filename);
      const std::string new_id = "file/" + placed->filename;
      // Read before the old name is taken out, because afterwards level.dat no longer tells
      // whether the pack was on. In a world without level.dat this step is skipped and
      // `was_enabled` stays empty.
      was_enabled = worlds::pack_enabled_state(lists, old_id, new_id);
      std::error_code listing;
      auto present = entry_names(folder, listing);
      if (!present)
        diag::write("server datapacks: could not list " + folder.string() + ": " + listing.message() +
                    "; clearing the exact old id only");
      auto removed = worlds::remove_pack_entry(level->root, old_id, present ? &*present : nullptr);
      if (!removed) return error::fail(std::move(removed.error()));
      // The state is set in both directions, so the new file name takes on the old pack's setting.
      // Without this a disabled pack would count as enabled after its update, as a pack in neither
      // list does.
      auto set = worlds::set_pack_enabled(level->root, new_id, *was_enabled);
      if (!set) return error::fail(std::move(set.error()));
      if (*removed || *set)
        if (auto written = worlds::level_dat::write_at(world, *level); !written) return error::fail(std::move(written.error()));
    }
  }
  // The old file goes after level.dat has been written. The other order would leave level.dat
  // naming a deleted file if the write failed.
  if (auto gone = remove_datapack_entry(folder, on_disk.value_or(old_filename)); !gone) return error::fail(std::move(gone.error()));
  if (auto rows = replace_datapack_rows(world, old_filename, std::nullopt); !rows) return error::fail(std::move(rows.error()));
  return ServerDatapackUpdateOutcome{.record = std::move(*placed), .was_enabled = was_enabled};
}

// Holds a server's place in the datapack-update set, so a start waits it out.
struct DatapackUpdateClaim {
  std::string id;
  // Runs on every way out of the command, so an early error return cannot leave the server marked
  // as updating.
  ~DatapackUpdateClaim() { servers_runtime::servers().end_datapack_update(id); }
};

Result<ServerDatapackUpdateOutcome> server_update_datapack_one(core::App& app, std::string id, std::string old_filename,
                                                               mods::ModVersion target) {
  if (auto named = check_datapack_file_name(old_filename); !named) return error::fail(std::move(named.error()));
  // A VanillaTweaks target has no file name before it is built; update_one checks that name once
  // the pack has arrived.
  if (target.source != mods::ModSource::VanillaTweaks)
    if (auto named = check_datapack_file_name(target.primary_file.filename); !named)
      return error::fail(std::move(named.error()));
  // The set before the gate, as the start takes its slot before it looks at the set.
  if (!servers_runtime::servers().begin_datapack_update(id)) return error::fail(v::ServerContentStale{});
  // Built after begin_datapack_update has succeeded, because its destructor would otherwise end a
  // claim this call does not hold. Being declared before the gate's claim, it is released after
  // it.
  const DatapackUpdateClaim update{id};
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto world = server_world_dir(app, id);
  if (!world) return error::fail(std::move(world.error()));
  std::optional<std::string> family;
  // The family depends on the server's Minecraft version. A version without one ends the command
  // before anything is built.
  if (target.source == mods::ModSource::VanillaTweaks) {
    auto server = records::read_existing_server(app.data_root(), id);
    if (!server) return error::fail(std::move(server.error()));
    const records::ServerFile& record = server->record;
    family = mods::vanillatweaks::version_prefix_key(record.mc_version);
    if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = record.mc_version});
  }
  auto condition = world_condition(*world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  return network::run_in_foreground(
      [&] { return update_one(target, app.data_root().app_dir(), *world, old_filename, family); });
}

Result<datapacks::VtInstallReport> vt_install_to_server(core::App& app, std::string id,
                                                        mods::vanillatweaks::VtSelection selection) {
  // The claim stays held through the build, so the server cannot start while its packs arrive.
  auto claim = claim_content_and_write_gate(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = server_record_and_world(app, id);
  if (!server) return error::fail(std::move(server.error()));
  const fs::path& world = server->world;
  const auto family = mods::vanillatweaks::version_prefix_key(server->record.mc_version);
  if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = server->record.mc_version});
  auto condition = world_condition(world);
  if (!condition) return error::fail(std::move(condition.error()));
  if (*condition == LevelDatPresence::OnlyOld) return error::fail(v::ServerWorldOnlyOld{});
  auto files = network::run_in_foreground([&] {
    return mods::vanillatweaks::vt_build_and_download(mods::vanillatweaks::VtClient{}, *family, selection);
  });
  if (!files) return error::fail(std::move(files.error()));
  datapacks::VtInstallReport report;
  for (auto& file : *files) {
    std::optional<PackProvenance> provenance;
    // A file that cannot be matched to the selection is installed without provenance. Its row is
    // then bare, so update checks pass over it, and install_named does not run its conflict check
    // for it.
    if (auto identity = datapacks::vt_pack_identity(file.filename, selection))
      provenance = PackProvenance{.source = identity->source, .project_id = std::move(identity->project_id),
                                  .version_id = std::move(identity->version_id),
                                  .version_number = std::move(identity->version_number)};
    // A pack that cannot be placed becomes a failed outcome and the remaining ones are still
    // tried. The command as a whole can thus succeed while single packs carry an error, and
    // callers need to look at each outcome.
    auto row = install_named(world, file.filename, file.bytes, provenance);
    if (row) {
      std::string name = row->name.value_or(row->filename);
      report.outcomes.push_back({.filename = row->filename, .name = std::move(name), .installed = true,
                                 .error = std::nullopt, .refreshed = {}});
    } else {
      report.outcomes.push_back({.filename = file.filename, .name = file.filename, .installed = false,
                                 .error = std::move(row.error()), .refreshed = {}});
    }
    file.bytes = {};  // each pack's bytes go as soon as it is placed
  }
  return report;
}

}  // namespace

// The names in braces follow the parameter order of each function and have to be changed with it.
// Commands that touch the disk or the network are Async; the version test works on its argument
// alone and is Sync.
void register_server_datapack_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_list_datapacks>(
      "server_list_datapacks", Mode::Async, {"app", "id"},
      " The datapacks of the server's world: on disk, recorded in its sidecar, or named by level.dat,\n"
      " each with the state the game would give it."));
  registry.add(def_command<&server_install_datapack>(
      "server_install_datapack", Mode::Async, {"app", "id", "zip_path"},
      " Installs a .zip chosen from disk into the world's datapacks folder and records a row without\n"
      " provenance, so that the pack lists with its real state; answers the file name."));
  registry.add(def_command<&server_remove_datapack>(
      "server_remove_datapack", Mode::Async, {"app", "id", "filename"},
      " Deletes the pack's entry, its level.dat name and its sidecar row; idempotent, and the repair for\n"
      " a level.dat entry with no file."));
  registry.add(def_command<&server_set_datapack_enabled>(
      "server_set_datapack_enabled", Mode::Async, {"app", "id", "filename", "enabled"},
      " Enables or disables a pack in the world's level.dat."));
  registry.add(def_command<&server_install_datapack_version>(
      "server_install_datapack_version", Mode::Async, {"app", "id", "version"},
      " Download a catalog version into the server's world, recording provenance."));
  registry.add(def_command<&server_check_datapack_updates>(
      "server_check_datapack_updates", Mode::Async, {"app", "id"},
      " Checks every pack of the world that carries a catalogue identity for a newer version on the\n"
      " server's Minecraft version; the world's sidecar has its own .zip-aware reconcile."));
  registry.add(def_command<&server_update_datapack_one>(
      "server_update_datapack_one", Mode::Async, {"app", "id", "old_filename", "target"},
      " Apply one datapack update. The update claim is taken before the running gate, the order the\n"
      " server start mirrors, so a start and an update never both go ahead."));
  registry.add(def_command<&mc_version_supports_datapacks>(
      "mc_version_supports_datapacks", Mode::Sync, {"mc_version"},
      " Whether a Minecraft version can load datapacks (1.13 and later)."));
}

void register_vt_server_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&vt_install_to_server>(
      "vt_install_to_server", ipc::Mode::Async, {"app", "id", "selection"},
      " Has VanillaTweaks build `selection` and installs every pack into the server's world; refused\n"
      " while the server runs, starts or is under maintenance, from before the build until the last pack."));
}

}  // namespace quarnel::servers::world_packs
