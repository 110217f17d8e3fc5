/*
 * Turns the zip packs of a migrated world into files placed from the target instance's library
 * where that can be done, and reports the result for each one. relink_world_datapacks lists the
 * world's datapacks folder, counts folder packs, sorts the zip names and hands them one by one to
 * decide(). That function compares hashes when the library holds the name and goes to adopt() when
 * it does not; both end in place_from_library() once the library has the right bytes. A failure on
 * one pack becomes a LeftAsCopy result, not an error, so the loop goes on to the next name.
 */
#include "world_migration/relink.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "datapacks/library.hpp"
#include "datapacks/registry.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "ipc/error_codec.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/utf8.hpp"
#include "world_migration/plan.hpp"

namespace quarnel::world_migration {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// A name without a row gives nullopt, and so does a row lacking its source, project id or version
// id, so half-filled provenance is not handed to the installer. The version number is not checked
// and passes through as it stands.
std::optional<datapacks::PackProvenance> provenance_of(
    const std::vector<datapacks::DatapackRow>& rows, std::string_view name) {
  const auto* row = datapacks::find_entry_by_filename(rows, name);
  if (!row || !row->pack.source || !row->pack.project_id || !row->pack.version_id)
    return std::nullopt;
  return datapacks::PackProvenance{.project_id = *row->pack.project_id,
                                   .version_id = *row->pack.version_id,
                                   .version_number = row->pack.version_number,
                                   .source = *row->pack.source};
}

// Places the library file at the world's; `linked` is the result when a hard link was made.
DatapackResult place_from_library(const fs::path& entry, const fs::path& zip, DatapackResult linked,
                                  const std::string& failure_prefix) {
  // False lets the placement be a hard link. The de-sharing call in relink_world_datapacks passes
  // true to get an independent file instead.
  auto placed = mods::materialize(entry, zip, false);
  if (!placed) {
    diag::write(fmt::format("{}{}; left as a copy", failure_prefix, placed.error().details()));
    return left_as_copy(LeftReason::LinkFailed{});
  }
  // Success does not imply a link. A copy overrides the caller's result, so a pack that was just
  // adopted but could not be linked is reported as CopiedNotLinked, not as Adopted.
  if (*placed == mods::Placement::Copied) return {DatapackResult::CopiedNotLinked{}};
  return linked;
}

// Reads the world's zip, installs its bytes in the target library under the same name, then puts
// the library's file in the zip's place. Until that last step the zip is only read, so an early
// return leaves it as it was.
DatapackResult adopt(const fs::path& zip, const fs::path& entry, const fs::path& target_instance,
                     const std::string& name,
                     const std::vector<datapacks::DatapackRow>& source_rows) {
  auto bytes = read_pack_bytes(zip);
  if (!bytes) {
    diag::write(fmt::format("worlds::migrate: could not read {} to adopt it: {}; left as a copy",
                            zip.string(), bytes.error()));
    return left_as_copy(LeftReason::Unreadable{});
  }
  // Provenance is looked up by file name in the source instance's registry. A pack dropped into
  // the world by hand has no row there and is installed without provenance.
  auto installed = datapacks::install_named_at(target_instance, name, std::move(*bytes),
                                               provenance_of(source_rows, name));
  if (!installed) {
    const Error& e = installed.error();
    if (const auto* invalid = e.get<v::DatapackInvalid>()) {
      diag::write(fmt::format("worlds::migrate: {} is not a datapack ({}); left as a copy", name,
                              util::enum_name(invalid->reason)));
      return left_as_copy(LeftReason::NotADatapack{.reason = invalid->reason});
    }
    if (e.get<v::DatapackTooLarge>()) {
      diag::write(
          fmt::format("worlds::migrate: {} is over the library's size cap; left as a copy", name));
      return left_as_copy(LeftReason::TooLarge{});
    }
    // LeftReason has no alternative for a legacy name, so the clash is reported as a name held by
    // another pack; the log line keeps the legacy name itself.
    if (const auto* legacy = e.get<v::DatapackLegacyCaseName>()) {
      diag::write(
          fmt::format("worlds::migrate: the target library holds the legacy {}; {} left as a copy",
                      legacy->legacy, name));
      return left_as_copy(LeftReason::NameHeldByDifferentPack{});
    }
    diag::write(fmt::format(
        "worlds::migrate: could not adopt {} into the target library: {}; left as a copy", name,
        e.message()));
    return left_as_copy(LeftReason::Io{});
  }
  // The library did not hold the name, so no world of the target can have held its copy.
  std::string touched;
  // SkippedNotOurs means the world was passed over, which is expected here. Other outcomes
  // contradict the rule above, but they are only logged and the adoption goes on.
  for (const auto& w : installed->refreshed) {
    if (std::holds_alternative<datapacks::WorldMigration::SkippedNotOurs>(w.value)) continue;
    if (!touched.empty()) touched += ", ";
    touched += ipc::to_wire(w).dump();
  }
  if (!touched.empty())
    diag::write(fmt::format("worlds::migrate: INVARIANT: adopting {} touched other worlds: {}",
                            name, touched));
  return place_from_library(
      entry, zip, {DatapackResult::Adopted{}},
      fmt::format("worlds::migrate: adopted {} but could not link {}: ", name, zip.string()));
}

DatapackResult decide(const fs::path& zip, const fs::path& entry, const fs::path& target_instance,
                      const std::string& name,
                      const std::vector<datapacks::DatapackRow>& source_rows) {
  // With an error code, exists() reports a missing file as false without an error. A set code
  // means the answer is unknown, and taking that for "absent" would start an adoption under a name
  // the library may hold.
  std::error_code ec;
  const bool present = fs::exists(entry, ec);
  if (ec) {
    diag::write(
        fmt::format("worlds::migrate: could not stat library entry {} for {}: {}; left as a copy",
                    entry.string(), name, platform::os_error_text(ec)));
    return left_as_copy(LeftReason::Io{});
  }
  if (!present) return adopt(zip, entry, target_instance, name, source_rows);
  auto theirs = file_sha1(entry);
  if (!theirs) {
    diag::write(
        fmt::format("worlds::migrate: could not hash library entry {}: {}; {} left as a copy",
                    entry.string(), theirs.error(), name));
    return left_as_copy(LeftReason::Unreadable{});
  }
  auto ours = file_sha1(zip);
  if (!ours) {
    diag::write(fmt::format("worlds::migrate: could not hash {}: {}; left as a copy", zip.string(),
                            ours.error()));
    return left_as_copy(LeftReason::Unreadable{});
  }
  // Equal hashes mean that replacing the world's file with the library's changes no content. With
  // different bytes neither file is touched, because other worlds of the target may use the
  // library's pack.
  if (*ours != *theirs) return left_as_copy(LeftReason::NameHeldByDifferentPack{});
  return place_from_library(
      entry, zip, {DatapackResult::Linked{}},
      fmt::format("worlds::migrate: could not link {} to the library: ", zip.string()));
}

}  // namespace

Result<std::pair<std::vector<DatapackMigration>, std::uint32_t>> relink_world_datapacks(
    const fs::path& world, const fs::path& source_instance, const fs::path& target_instance,
    bool arrived_by_copy) {
  const fs::path packs = world / "datapacks";
  std::pair<std::vector<DatapackMigration>, std::uint32_t> out;
  auto listing = instances::read_dir_entries(packs, false, false);
  if (!listing) {
    // A world without a datapacks folder is normal and gives an empty list and a count of zero.
    if (listing.error().code == std::errc::no_such_file_or_directory) return out;
    return error::fail(
        v::Io{.path = packs.string(), .details = platform::os_error_text(listing.error().code)});
  }
  std::vector<std::string> names;
  for (const auto& entry : *listing) {
    if (entry.kind == instances::DirEntryKind::Link) continue;
    // Names travel on in DatapackMigration::filename, and JSON text must be UTF-8. The check comes
    // before the kind is looked at, so a folder pack with such a name is not counted either.
    if (!util::valid_utf8(entry.name)) {
      diag::write(
          fmt::format("worlds::migrate: relink skipped a non-UTF-8 name under {}", packs.string()));
      continue;
    }
    if (entry.kind == instances::DirEntryKind::Dir) {
      if (is_folder_pack(packs / entry.name) && out.second != UINT32_MAX) ++out.second;
    } else if (is_lower_zip_name(entry.name)) {
      names.push_back(entry.name);
    }
  }
  if (names.empty()) return out;
  // Directory order is unspecified. The sort is by bytes, so "B.zip" comes before "a.zip".
  std::sort(names.begin(), names.end());
  const auto source_rows = datapacks::list_registry(source_instance);
  const fs::path library = target_instance / "datapacks";
  for (auto& name : names) {
    const fs::path zip = packs / name;
    DatapackResult result = decide(zip, library / name, target_instance, name, source_rows);
    // A rename keeps the file's inode, and with it any hard link to the source library, so a later
    // write through one name would show in the other. A copied world has files of its own already,
    // and the other results have replaced the file. If de-sharing fails, the result stays
    // LeftAsCopy and only the log tells.
    if (!arrived_by_copy && std::holds_alternative<DatapackResult::LeftAsCopy>(result.value)) {
      // A renamed world's file may still be the source library's file under another name.
      if (auto own = mods::materialize(zip, zip, true); !own)
        diag::write(
            fmt::format("worlds::migrate: could not de-share {} from the source library: {}",
                        zip.string(), own.error().details()));
    }
    // The name is moved out here, so this must stay the last use of it in the loop.
    out.first.push_back({std::move(name), std::move(result)});
  }
  return out;
}

}  // namespace quarnel::world_migration
