/*
 * Predicts what taking a world from one instance to another would do. plan_migration first calls
 * resolve_migration, which turns two ids and a world name into loaded records and paths, then
 * fills one MigrationPlan step by step: version verdict, missing mod count, datapack predictions.
 * Failures take two routes. A level.dat that does not parse or a pack that cannot be read becomes
 * a value in the plan and a diag line, while a failed gate, mod list or datapacks listing ends the
 * plan with an error.
 */
#include "world_migration/plan.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "data_root/folders/write_guard.hpp"
#include "datapacks/library.hpp"
#include "diag/diag.hpp"
#include "instances/instance_summary.hpp"
#include "instances/paths/tree_listing.hpp"
#include "instances/store.hpp"
#include "mods/assets/folder.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::world_migration {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Saturates at the maximum, so a count can never wrap round to 0.
std::uint32_t add_one(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// Decides from the library first and the zip second. A taken name is settled by hash alone: equal
// content is Linked, anything else stays a copy. Only a free name leads to the size and content
// checks that can end in Adopted. Each failure is turned into a left-as-copy result, so one bad
// pack does not stop the plan.
DatapackResult predict(const fs::path& zip, const fs::path& library_entry, std::string_view name) {
  const auto unreadable = [&](const fs::path& path, const std::string& why) {
    diag::write(fmt::format("world migration plan: could not read {}: {}; predicted left as a copy",
                            path.string(), why));
    return left_as_copy(LeftReason::Unreadable{});
  };
  // The error_code overload keeps exists from throwing. A failed stat is not the same as "absent":
  // treating it so could predict Adopted for a name that is in fact taken.
  std::error_code ec;
  const bool present = fs::exists(library_entry, ec);
  if (ec) {
    diag::write(fmt::format(
        "world migration plan: could not stat library entry {}: {}; predicted left as a copy",
        library_entry.string(), platform::os_error_text(ec)));
    return left_as_copy(LeftReason::Io{});
  }
  if (present) {
    auto ours = file_sha1(zip);
    if (!ours) return unreadable(zip, ours.error());
    auto theirs = file_sha1(library_entry);
    if (!theirs) return unreadable(library_entry, theirs.error());
    if (*ours == *theirs) return {DatapackResult::Linked{}};
    return left_as_copy(LeftReason::NameHeldByDifferentPack{});
  }
  // The size is asked for before reading, so an oversized zip is turned down without loading any
  // of it.
  const auto size = fs::file_size(zip, ec);
  if (ec) return unreadable(zip, platform::os_error_text(ec));
  if (size > datapacks::kDatapackCap) return left_as_copy(LeftReason::TooLarge{});
  auto bytes = read_pack_bytes(zip);
  if (!bytes) return unreadable(zip, bytes.error());
  // Checked again on the bytes in hand, because the file may have grown since file_size;
  // read_pack_bytes returns more than the cap in that case instead of failing.
  if (bytes->size() > datapacks::kDatapackCap) return left_as_copy(LeftReason::TooLarge{});
  switch (mods::assets::zip_pack_kind(*bytes)) {
    case mods::assets::ZipPackKind::Datapack:
      return {DatapackResult::Adopted{}};
    case mods::assets::ZipPackKind::ResourcePack:
      return left_as_copy(
          LeftReason::NotADatapack{.reason = error::DatapackRejection::IsAResourcePack});
    // Leaves the switch for the shared ending below, which logs the name and reports NotAPack.
    case mods::assets::ZipPackKind::Neither:
      break;
  }
  diag::write(
      fmt::format("world migration plan: {} is not a datapack; predicted left as a copy", name));
  return left_as_copy(LeftReason::NotADatapack{.reason = error::DatapackRejection::NotAPack});
}

}  // namespace

// Reads in chunks of up to 65536 bytes and tests the size before each one, so the result can
// exceed the cap by up to one chunk. A result longer than the cap may be cut short; callers must
// compare its size with kDatapackCap before using it as a whole pack. An empty file gives an empty
// string, not an error.
tl::expected<std::string, std::string> read_pack_bytes(const fs::path& path) {
  // The "e" flag opens the file close-on-exec, so a child process does not inherit the descriptor.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f)
    return tl::unexpected(platform::os_error_text(std::error_code(errno, std::generic_category())));
  std::string out;
  char buf[65536];
  std::size_t n = 0;
  // One byte past the cap is enough to know the pack is too large.
  while (out.size() <= datapacks::kDatapackCap && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  // A short read may mean end of file or an error, and ferror tells them apart. errno is saved
  // before fclose, which may overwrite it.
  const int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err)
    return tl::unexpected(platform::os_error_text(std::error_code(err, std::generic_category())));
  return out;
}

// Flattens two layers: the outer result carries a read error, and an empty inner optional is
// reported as a missing file. Callers therefore get either a hash or a text to log.
tl::expected<std::string, std::string> file_sha1(const fs::path& path) {
  auto sha = mods::sha1_file(path);
  if (!sha) return tl::unexpected(platform::os_error_text(sha.error()));
  if (!*sha) return tl::unexpected(std::string("no such file"));
  return std::move(**sha);
}

bool is_lower_zip_name(std::string_view name) { return name.size() > 3 && name.ends_with(".zip"); }

// A failed check is logged and answered with false, so an unreadable folder is left out of the
// count and the rest of the plan goes on.
bool is_folder_pack(const fs::path& folder) {
  auto state = platform::regular_file_state(folder, "pack.mcmeta");
  if (!state) {
    diag::write(fmt::format("datapacks: could not read {} to check whether Minecraft loads it: {}",
                            folder.string(), state.error().message()));
    return false;
  }
  return *state;
}

// The listing check comes before loading so that an unknown id gives InstanceNotFound instead of a
// load error. Sameness is tested after both lookups: an unknown id passed twice is reported as not
// found, not as the same instance.
Result<MigrationEndpoints> migration_endpoints(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id) {
  const auto listed = instances::list_instance_files(root);
  const auto has = [&](std::string_view id) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const instances::InstanceFile& f) { return f.id == id; });
  };
  if (!has(source_id)) return error::fail(v::InstanceNotFound{.id = std::string(source_id)});
  if (!has(target_id)) return error::fail(v::InstanceNotFound{.id = std::string(target_id)});
  if (source_id == target_id)
    return error::fail(
        v::Io{.path = "<world_migrate>", .details = "source and target are the same instance"});
  auto source = instances::load_instance_file(root, source_id);
  if (!source) return error::fail(std::move(source.error()));
  auto target = instances::load_instance_file(root, target_id);
  if (!target) return error::fail(std::move(target.error()));
  return MigrationEndpoints{std::move(*source), std::move(*target)};
}

// Resolves the three source paths, then the three target paths, and returns the first failure.
Result<MigrationPaths> migration_instance_root(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id, std::string_view world,
                                               std::string_view target_name) {
  const auto instance = [&](std::string_view id) -> Result<fs::path> {
    auto dir = root.instance_dir(id);
    if (!dir)
      return error::fail(v::Io{.path = "<instance_root>", .details = dir.error().message()});
    return *dir;
  };
  auto source_saves = worlds::saves_dir(root, source_id);
  if (!source_saves) return error::fail(std::move(source_saves.error()));
  auto source_backups = worlds::backups_root(root, source_id);
  if (!source_backups) return error::fail(std::move(source_backups.error()));
  auto source_instance = instance(source_id);
  if (!source_instance) return error::fail(std::move(source_instance.error()));
  auto target_saves = worlds::saves_dir(root, target_id);
  if (!target_saves) return error::fail(std::move(target_saves.error()));
  auto target_backups = worlds::backups_root(root, target_id);
  if (!target_backups) return error::fail(std::move(target_backups.error()));
  auto target_instance = instance(target_id);
  if (!target_instance) return error::fail(std::move(target_instance.error()));
  // Six members share one type and are filled by position, so the order here must match
  // MigrationPaths; a swapped pair would still compile.
  return MigrationPaths{std::move(*source_saves),    std::move(*source_backups),
                        std::move(*source_instance), std::move(*target_saves),
                        std::move(*target_backups),  std::move(*target_instance),
                        std::string(world),          std::string(target_name)};
}

// Sorts the outcomes into three: no entry gives NoLevelDat, a parse failure gives Unreadable, and
// both are successful results the plan can show. Other read errors are returned as errors and end
// the plan.
Result<LevelDatVersion> world_level_dat_version(const fs::path& world) {
  struct stat st {};
  // lstat does not follow links, so a dangling level.dat link is not taken for a missing file and
  // goes on to the reader. A missing world folder also gives ENOENT and so NoLevelDat. Other lstat
  // errors are left for the reader to report.
  if (::lstat((world / "level.dat").c_str(), &st) != 0 && errno == ENOENT)
    return UnknownReason::NoLevelDat;
  auto level = worlds::read_level_dat_packs(world);
  if (!level) {
    if (const auto* parse = level.error().get<v::LevelDatParse>()) {
      diag::write(fmt::format("world migration plan: {} level.dat unreadable: {}", world.string(),
                              parse->reason));
      return UnknownReason::Unreadable;
    }
    return error::fail(std::move(level.error()));
  }
  return worlds::world_version_summary(level->root.tag);
}

// Works through the missing facts in a fixed order and reports the first: the world's own reason,
// target version unset, no jar, no version in the jar, and last a world without a data version.
// Only then are the numbers compared; version names play no part. With 200 in the jar, a world at
// 100 gives WillUpgrade and one at 200 gives Same; with 100 in the jar, a world at 200 gives
// WorldIsNewer.
VersionVerdict version_verdict(const LevelDatVersion& world, std::string_view target_version,
                               const std::optional<worlds::JarWorldVersion>& jar) {
  using Kind = worlds::JarWorldVersion::Kind;
  const auto unknown = [](UnknownReason r) {
    return VersionVerdict{VersionVerdict::Unknown{.reason = r}};
  };
  if (const auto* reason = std::get_if<UnknownReason>(&world)) return unknown(*reason);
  if (target_version.empty() || !jar) return unknown(UnknownReason::TargetVersionUnset);
  if (jar->kind == Kind::NoJar) return unknown(UnknownReason::TargetNotInstalled);
  if (jar->kind == Kind::NoWorldVersion) return unknown(UnknownReason::TargetNotRecorded);
  // The UnknownReason alternative has already returned above, so this get cannot throw.
  const auto& summary = std::get<worlds::WorldVersionSummary>(world);
  if (!summary.data_version) return unknown(UnknownReason::NotRecorded);
  if (jar->data_version > *summary.data_version) return {VersionVerdict::WillUpgrade{}};
  if (jar->data_version == *summary.data_version) return {VersionVerdict::Same{}};
  return {VersionVerdict::WorldIsNewer{}};
}

// Counts source rows, not distinct mods: two rows with the same hash add 2 when the target lacks
// them. Each source row scans the target until it finds a match.
std::uint32_t count_mods_missing_in_target(std::span<const mods::InstalledMod> source,
                                           std::span<const mods::InstalledMod> target) {
  std::uint32_t missing = 0;
  for (const auto& row : source) {
    const bool present =
        std::any_of(target.begin(), target.end(), [&](const mods::InstalledMod& t) {
          // The hash is tried first, ignoring letter case, and settles the match even for rows
          // with no project.
          if (util::ascii_iequals(t.sha1, row.sha1)) return true;
          // Both fields must be set, since two empty optionals compare equal and would make
          // unrelated rows without a project match. This fallback counts another file of the same
          // project as present.
          return row.source && row.project_id && t.source == row.source &&
                 t.project_id == row.project_id;
        });
    if (!present) missing = add_one(missing);
  }
  return missing;
}

// Returns the zip predictions as first and the folder pack count as second.
Result<std::pair<std::vector<DatapackPlan>, std::uint32_t>> plan_world_datapacks(
    const fs::path& world_datapacks, const fs::path& library) {
  std::pair<std::vector<DatapackPlan>, std::uint32_t> out;
  auto listing = instances::read_dir_entries(world_datapacks, false, false);
  if (!listing) {
    // A world without a datapacks folder is normal and gives an empty list and 0; other listing
    // errors are passed on.
    if (listing.error().code == std::errc::no_such_file_or_directory) return out;
    return error::fail(v::Io{.path = world_datapacks.string(),
                             .details = platform::os_error_text(listing.error().code)});
  }
  for (const auto& entry : *listing) {
    // Links are dropped before the name is looked at, so a linked zip gets no row even when its
    // target is a valid pack.
    if (entry.kind == instances::DirEntryKind::Link || !util::valid_utf8(entry.name)) continue;
    const fs::path path = world_datapacks / entry.name;
    // The kind is tested before the name, so a directory called "x.zip" is judged as a folder pack
    // and never hashed as a file.
    if (entry.kind == instances::DirEntryKind::Dir) {
      if (is_folder_pack(path)) out.second = add_one(out.second);
    } else if (is_lower_zip_name(entry.name)) {
      out.first.push_back({entry.name, predict(path, library / entry.name, entry.name)});
    }
  }
  // Makes the result independent of the listing order. The compare is by bytes, so "New.zip" comes
  // before "exact.zip".
  std::sort(out.first.begin(), out.first.end(),
            [](const DatapackPlan& a, const DatapackPlan& b) { return a.filename < b.filename; });
  return out;
}

// The order fixes which error is reported when several apply. The paths come last because they
// carry the target's display name, which is known only once its record is loaded.
Result<MigrationSides> resolve_migration(const data_root::DataRoot& root,
                                         std::string_view source_id, std::string_view world,
                                         std::string_view target_id) {
  if (auto usable = data_root::reject_if_root_unusable(root); !usable)
    return error::fail(std::move(usable.error()));
  if (auto named = worlds::world_name_check(world); !named)
    return error::fail(std::move(named.error()));
  auto ends = migration_endpoints(root, source_id, target_id);
  if (!ends) return error::fail(std::move(ends.error()));
  auto paths = migration_instance_root(root, source_id, target_id, world, ends->target.name);
  if (!paths) return error::fail(std::move(paths.error()));
  return MigrationSides{std::move(*ends), std::move(*paths)};
}

Result<MigrationPlan> plan_migration(const data_root::DataRoot& root, std::string_view source_id,
                                     std::string_view world, std::string_view target_id) {
  auto sides = resolve_migration(root, source_id, world, target_id);
  if (!sides) return error::fail(std::move(sides.error()));
  const MigrationEndpoints& ends = sides->ends;
  const MigrationPaths& paths = sides->paths;
  // The name has passed world_name_check in resolve_migration, which refuses "..", so this join
  // does not climb out of the saves folder.
  const fs::path world_dir = paths.source_saves / std::string(world);

  auto level = world_level_dat_version(world_dir);
  if (!level) return error::fail(std::move(level.error()));
  const std::string& target_version = ends.target.mc_version;
  std::optional<worlds::JarWorldVersion> jar;
  // With no game version there is no jar to look for; jar stays empty and version_verdict reports
  // TargetVersionUnset, unless the world's own reason comes first.
  if (!target_version.empty()) jar = worlds::jar_world_version(root.versions_dir(), target_version);
  MigrationPlan plan;
  plan.verdict = version_verdict(*level, target_version, jar);
  if (const auto* unknown = std::get_if<VersionVerdict::Unknown>(&plan.verdict.value)) {
    diag::write(fmt::format("world migration plan: {} ({} -> {}): version verdict unknown ({})",
                            world, ends.source.mc_version, target_version,
                            util::enum_name(unknown->reason)));
  }
  // Set whatever the verdict: a world named "1.0" keeps that name even when the target has no
  // version to compare with.
  if (const auto* summary = std::get_if<worlds::WorldVersionSummary>(&*level))
    plan.world_version_name = summary->version_name;
  plan.source_loader = ends.source.loader;
  plan.target_loader = ends.target.loader;

  // Both lists must load; counting against a list that failed to load would report mods as missing
  // when they are not.
  auto source_mods = mods::list_installed(paths.source_instance);
  if (!source_mods) return error::fail(std::move(source_mods.error()));
  auto target_mods = mods::list_installed(paths.target_instance);
  if (!target_mods) return error::fail(std::move(target_mods.error()));
  plan.mods_missing_in_target = count_mods_missing_in_target(*source_mods, *target_mods);

  // The library is the target instance's own datapacks folder, so a pack's name is looked up there
  // and not in the source.
  auto packs = plan_world_datapacks(world_dir / "datapacks", paths.target_instance / "datapacks");
  if (!packs) return error::fail(std::move(packs.error()));
  plan.datapacks = std::move(packs->first);
  plan.datapacks_folders = packs->second;
  return plan;
}

}  // namespace quarnel::world_migration
