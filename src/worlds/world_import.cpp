/*
 * Brings a picked folder or ZIP archive into an instance's saves as a whole world under a free
 * name. world_import checks the instance, then import_world_into branches: a folder goes to
 * place_imported_world, which copies it into a hidden stage, while an archive is prescanned,
 * unpacked into a stage and placed from there. Both paths end in one rename that replaces nothing,
 * so a world shows up in saves complete or not at all. The function that makes a stage also clears
 * it on failure. The commands that open the saves and backups folders are here too.
 */
#include "worlds/world_import.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <deque>

#include "core/app.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/clone/clone.hpp"
#include "instances/paths/folders.hpp"
#include "instances/store.hpp"
#include "instances/paths/tree_listing.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "platform/test_stop.hpp"
#include "platform/tree_walk.hpp"
#include "process/instance_claims.hpp"
#include "util/utf8.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The highest number tried, so a name has 999 candidates: the plain one and the numbers 2 to 999.
constexpr int kLastSuffix = 999;

Error import_io(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

// 1 stands for the bare name, so "W" is followed by "W (2)" and "W (1)" is not produced.
std::string candidate_name(std::string_view name, int n) {
  return n < 2 ? std::string(name) : fmt::format("{} ({})", name, n);
}

// Tries `name`, "name (2)" ... "name (999)" in turn; `claim` answers true when it took the
// candidate, false when the candidate was taken, or an error that ends the search.
Result<std::string> claim_free_name(std::string_view name, const std::function<Result<bool>(const std::string&)>& claim) {
  for (int n = 1; n <= kLastSuffix; ++n) {
    const std::string candidate = candidate_name(name, n);
    auto taken = claim(candidate);
    if (!taken) return error::fail(std::move(taken.error()));
    if (*taken) return candidate;
  }
  return error::fail(v::WorldNameUnresolvable{.folder_name = std::string(name)});
}

// The staging folder's name: UTC date and time, then the nanoseconds, so two imports practically
// never share one.
std::string staging_name() {
  // The wall clock is read once, so the seconds and the nanoseconds in the name belong to the same
  // instant.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  ::gmtime_r(&now.tv_sec, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  // The nanoseconds are padded to nine digits, 42 becoming 000000042, so names have a fixed width
  // and sort by time.
  return fmt::format(".tmp-import-{}{:09}", stamp, now.tv_nsec);
}

// The folder holding "level.dat", breadth first from `start`; links are neither searched nor count.
std::optional<fs::path> find_world_root(const fs::path& start) {
  std::deque<fs::path> queue{start};
  while (!queue.empty()) {
    fs::path folder = std::move(queue.front());
    queue.pop_front();
    auto listing = instances::read_dir_entries(folder, false, true);
    // A folder that cannot be listed is passed over, so one unreadable subfolder does not hide a
    // world elsewhere in the tree.
    if (!listing) continue;
    // Subfolders are held back until the whole listing is seen: a level.dat that comes after them
    // still makes this folder the root. Queued at the back, they wait until the rest of the
    // current level is done, which is what makes the shallowest world win.
    std::vector<fs::path> subfolders;
    for (const auto& entry : *listing) {
      if (entry.kind == instances::DirEntryKind::Dir) subfolders.push_back(folder / entry.name);
      if (entry.kind == instances::DirEntryKind::File && entry.name == "level.dat") return folder;
    }
    for (auto& sub : subfolders) queue.push_back(std::move(sub));
  }
  return std::nullopt;
}

// The last component of a path the user picked, trailing separators ignored.
std::string own_name(const fs::path& path) {
  // "/a/b/" has an empty last component, so one step up gives "/a/b" and the name "b". The
  // has_relative_path test ends the loop at "/", whose parent is itself.
  fs::path trimmed = path;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  return trimmed.filename().string();
}

// Copies the tree and, when that fails, takes the partial copy away again. The caller gets the
// copy's own error if the cleanup worked. If it did not, the copy's error goes to the log and the
// caller gets WorldImportPartialLeft with `name`, since a leftover on disk is then the more
// important news.
Result<void> copy_world_with_rollback(const fs::path& root, const fs::path& target, const std::string& name,
                                      ImportCaps caps) {
  std::uint64_t total = 0;
  auto copied = copy_tree_capped(root, target, total, caps.entry, caps.total, [](std::uint64_t) {});
  if (copied) return copied;
  std::error_code ec;
  fs::remove_all(target, ec);
  if (!ec) return copied;
  diag::write(fmt::format("world import: copy into {} failed ({}) AND rollback failed ({}); partial copy left",
                          target.string(), copied.error().message(), ec.message()));
  return error::fail(v::WorldImportPartialLeft{.folder_name = name});
}

}  // namespace

// A snapshot, not a claim: another import may take the name right after. place_imported_world
// therefore makes the rename itself the test.
Result<std::string> free_world_folder_name(const fs::path& saves, std::string_view name) {
  return claim_free_name(name, [&](const std::string& candidate) -> Result<bool> {
    auto present = platform::entry_exists(saves / candidate);
    return present && !*present;  // a failed check counts as taken
  });
}

// Adds to the caller's `total` instead of starting afresh, so several trees can share one total
// cap. On an error, files already copied stay in `target` and removing them is up to the caller.
Result<void> copy_tree_capped(const fs::path& source, const fs::path& target, std::uint64_t& total,
                              std::uint64_t entry_cap, std::uint64_t total_cap,
                              const std::function<void(std::uint64_t)>& on_file) {
  const auto visit = [&](const platform::TreeEntry& entry) -> Result<platform::TreeStep> {
    switch (entry.kind) {
      // Neither copied nor followed: the walk just passes on to the next entry.
      case platform::TreeEntryKind::Link: break;
      case platform::TreeEntryKind::File: {
        // Each file is held against its own cap first, so one oversized file is reported with its
        // own size and not with the running sum. A size equal to the cap passes.
        if (entry.size > entry_cap)
          return error::fail(v::WorldImportTooLarge{.size = static_cast<double>(entry.size),
                                                    .cap = static_cast<double>(entry_cap)});
        // Saturating, because a wrapped sum would turn small again and slip under the cap.
        total = add_saturating(total, entry.size);
        if (total > total_cap)
          return error::fail(
              v::WorldImportTooLarge{.size = static_cast<double>(total), .cap = static_cast<double>(total_cap)});
        if (auto failed = instances::copy_file_contents(entry.from, entry.to))
          return error::fail(import_io(entry.to, platform::os_error_text(*failed)));
        on_file(entry.size);
        break;
      }
      case platform::TreeEntryKind::Folder:
        // The comma expression runs create_directories first and then tests the code it set. A
        // folder that is already there sets no error.
        if (std::error_code ec; (fs::create_directories(entry.to, ec), ec))
          return error::fail(import_io(entry.to, platform::os_error_text(ec)));
        // Entered only once its counterpart exists, so the files inside have a parent to be
        // written into.
        return platform::TreeStep::Enter;
    }
    return platform::TreeStep::Pass;
  };
  // A folder the walk itself fails on is reported under that folder's path.
  return platform::walk_tree(source, target, visit, [](const fs::path& folder, const std::error_code& code) {
    return import_io(folder, platform::os_error_text(code));
  });
}

Result<World> place_imported_world(const fs::path& saves, const fs::path& start, std::optional<std::string> default_name,
                                   PlaceMode mode, ImportCaps caps) {
  const auto root = find_world_root(start);
  if (!root) return error::fail(v::WorldImportNotAWorld{});
  // A world found below the start keeps its own folder name. One found at the start itself takes
  // the default, for an archive its stem: "other name.zip" holding MyWorld/level.dat gives
  // "MyWorld", while "My World.zip" with level.dat at the top gives "My World". A picked folder
  // has no default and uses its own name.
  std::string name = *root != start ? root->filename().string() : default_name ? *default_name : own_name(start);
  if (!util::valid_utf8(name)) return error::fail(v::WorldImportNotAWorld{});
  // Both name checks come before the stage is made, so a refused folder import has nothing to
  // clean up.
  if (auto checked = world_name_check(name); !checked) return error::fail(std::move(checked.error()));

  // A copy is made whole under a hidden staging name first, so a kill mid-copy never leaves a
  // partial world under a name the list shows; start-up removes the stage.
  fs::path source = *root;
  if (mode == PlaceMode::Copy) {
    const fs::path stage = saves / staging_name();
    // mkdir fails when the name exists, so two imports cannot end up writing into one stage. It
    // makes no parents: `saves` must be there already.
    if (::mkdir(stage.c_str(), 0755) != 0) return error::fail(import_io(stage, errno_text(errno)));
    // The stage's own name is passed on, so a partial-copy error tells the user which folder was
    // left behind.
    if (auto copied = copy_world_with_rollback(*root, stage, stage.filename().string(), caps); !copied)
      return error::fail(std::move(copied.error()));
    platform::stop_point_for_tests("world-import-copied");
    source = stage;
  }
  // The target is taken without replacing anything: a name another import claimed meanwhile
  // moves on to the next one.
  auto placed = claim_free_name(name, [&](const std::string& candidate) -> Result<bool> {
    const fs::path target = saves / candidate;
    // The rename is both the check and the claim. Looking first and renaming afterwards would
    // leave a gap in which another import could take the name.
    const std::error_code err = platform::rename_no_replace(source, target);
    if (!err) return true;
    // Either code means the name is taken and the search goes on; other failures would hit the
    // next name too, so they end it.
    if (err == std::errc::file_exists || err == std::errc::directory_not_empty) return false;
    return error::fail(import_io(target, platform::os_error_text(err)));
  });
  // In Copy mode the stage was made here and has to go here. In Move mode the folder belongs to
  // the caller, which clears it.
  if (!placed && mode == PlaceMode::Copy) {
    if (auto removed = platform::park_and_remove(source, "world import"))
      diag::write(fmt::format("world import: leftover staging dir {}: {}", source.string(), removed.message()));
  }
  if (!placed) return error::fail(std::move(placed.error()));
  const fs::path target = saves / *placed;
  World world{.folder_name = *placed};
  // The world is in place: a failure to measure it is no failure of the import.
  if (auto stats = dir_stats(target); stats) {
    world.size_bytes = static_cast<double>(stats->first);
    world.modified_unix_ms = static_cast<double>(stats->second);
  } else {
    diag::write(fmt::format("world import: cannot measure {}: {}", target.string(), stats.error().message()));
  }
  return world;
}

// Decides by what `source` is, not by its extension. `saves` is created late on purpose: a missing
// path, an unsupported kind of file or an archive that fails the prescan leaves no empty saves
// folder behind.
Result<World> import_world_into(const fs::path& saves, const fs::path& source, ImportCaps caps) {
  std::error_code ec;
  // status follows links, so a picked link is judged by what it points to. The error code is not
  // examined, as the file type already tells a missing path from an unusable one.
  const auto status = fs::status(source, ec);
  const auto make_saves = [&]() -> Result<void> {
    if (std::error_code mk; (fs::create_directories(saves, mk), mk))
      return error::fail(import_io(saves, platform::os_error_text(mk)));
    return {};
  };
  if (fs::is_directory(status)) {
    if (auto made = make_saves(); !made) return error::fail(std::move(made.error()));
    return place_imported_world(saves, source, std::nullopt, PlaceMode::Copy, caps);
  }
  if (status.type() == fs::file_type::not_found)
    return error::fail(error::picked_file_error(source.string(), std::make_error_code(std::errc::no_such_file_or_directory)));
  if (!fs::is_regular_file(status)) return error::fail(v::WorldImportUnsupportedSource{});

  // Makes the shared prescan speak in import errors, and lets archives with link entries through
  // this check.
  static constexpr PrescanErrors kWorld{
      .invalid = [](std::string details) -> Error { return v::WorldImportInvalidArchive{.details = std::move(details)}; },
      .too_large = [](double size, double cap) -> Error { return v::WorldImportTooLarge{.size = size, .cap = cap}; },
      .refuse_links = false};
  // Reads the archive's declared sizes before anything is written. Those can be untrue, so the
  // same caps are passed to the extraction below.
  if (auto scanned = prescan_archive(source, caps.entry, caps.total, kWorld); !scanned)
    return error::fail(std::move(scanned.error()));
  if (auto made = make_saves(); !made) return error::fail(std::move(made.error()));
  // Inside `saves`, so the unpacked world can be moved into place with a rename.
  const fs::path stage = saves / staging_name();
  if (fs::create_directories(stage, ec); ec) return error::fail(import_io(stage, platform::os_error_text(ec)));

  // Used when level.dat sits at the top of the archive. A stem that is not UTF-8 could not become
  // a folder name, so "World" steps in. For a file called ".zip" the stem is ".zip", which the
  // name check turns down.
  std::string stem = source.stem().string();
  if (!util::valid_utf8(stem)) stem = "World";
  // Wrapped in a lambda so that success and each failure inside it still pass through the stage
  // removal below.
  Result<World> result = [&]() -> Result<World> {
    if (auto extracted = extract_zip_checked(source, stage, caps.entry, caps.total); !extracted) {
      // The extractor reports bad content as a corrupt backup, which would puzzle someone
      // importing a world, so the details move into an import error.
      if (const auto* corrupt = extracted.error().get<v::BackupCorrupt>())
        return error::fail(v::WorldImportInvalidArchive{.details = corrupt->details});
      return error::fail(std::move(extracted.error()));
    }
    return place_imported_world(saves, stage, std::move(stem), PlaceMode::Move, caps);
  }();
  // Needed after success as well: when the world lay in a subfolder, only that subfolder was moved
  // out and its siblings are still here. When the stage itself became the world there is nothing
  // left to remove. A failure is logged and does not change the result.
  fs::remove_all(stage, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    diag::write(fmt::format("world import: leftover staging dir {}: {}", stage.string(), ec.message()));
  return result;
}

// The instance, its busy state and the data root are all settled before the source is touched, so
// a refusal leaves the disk as it was.
Result<World> world_import(core::App& app, std::string instance_id, std::string source_path) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  if (auto free = refuse_while_busy(instance_id); !free) return error::fail(std::move(free.error()));
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable)
    return error::fail(std::move(usable.error()));
  return import_world_into(*saves, source_path);
}

// Requires a recorded instance first, because opening creates the folder and an unknown id would
// otherwise get a saves folder of its own.
Result<std::monostate> open_saves_folder(core::App& app, std::string instance_id) {
  if (auto listed = instances::require_listed_instance(app.data_root(), instance_id); !listed)
    return error::fail(std::move(listed.error()));
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  if (auto opened = instances::ensure_and_open_folder(*saves); !opened) return error::fail(std::move(opened.error()));
  return std::monostate{};
}

Result<std::monostate> open_backups_folder(core::App& app, std::string instance_id, std::string world_folder_name) {
  if (auto listed = instances::require_listed_instance(app.data_root(), instance_id); !listed)
    return error::fail(std::move(listed.error()));
  auto root = backups_root(app.data_root(), instance_id);
  if (!root) return error::fail(std::move(root.error()));
  // Checked before being joined to the root: a name such as ".." would lead to a folder outside
  // it. The world itself need not exist.
  if (auto checked = world_name_check(world_folder_name); !checked) return error::fail(std::move(checked.error()));
  if (auto opened = instances::ensure_and_open_folder(*root / world_folder_name); !opened)
    return error::fail(std::move(opened.error()));
  return std::monostate{};
}

// The name lists follow the parameter order of the functions they are bound to, so a change to a
// signature has to be made here too.
void register_world_import_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&open_saves_folder>(
      "open_saves_folder", ipc::Mode::Async, {"app", "instance_id"},
      " Opens the instance's saves folder in the file manager, creating it when missing."));
  registry.add(ipc::def_command<&open_backups_folder>(
      "open_backups_folder", ipc::Mode::Async, {"app", "instance_id", "world_folder_name"},
      " Opens one world's backups folder in the file manager, creating it when missing."));
  registry.add(ipc::def_command<&world_import>(
      "world_import", ipc::Mode::Async, {"app", "instance_id", "source_path"},
      " Imports a world from a folder or a ZIP file into the instance's saves under a free name."));
}

}  // namespace quarnel::worlds
