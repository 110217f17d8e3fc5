/*
 * Keeps an instance's datapack registry file in step with the archives in its library folder.
 * Reading goes from JSON text through the on-disk row types to the in-memory rows, and saving
 * takes the same path back. The listing ties it together: under the registry lock it loads the
 * file, matches the rows against the folder, fills in absent snapshots, saves if something changed
 * and the load allowed it, and hands back sorted rows. Load and save do not lock for themselves,
 * so a caller that changes the registry must hold the lock across both.
 */
#include "datapacks/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "datapacks/pack_zip.hpp"
#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

// The stored pack.mcmeta snapshot is read and written in its own form; it never reaches the page.
namespace quarnel::ipc {
template <>
struct Codec<datapacks::PackMcmeta> {
  static void write(util::OrderedJson& out, const datapacks::PackMcmeta& v) {
    out = datapacks::mcmeta_to_json(v);
  }
  // A snapshot that does not convert fails the read of the whole record, so one bad "mcmeta" value
  // sends the entire registry file down the damaged-file path in load_registry.
  static ReadError read(const util::Json& in, datapacks::PackMcmeta& out) {
    auto read = datapacks::mcmeta_from_json(in);
    if (!read) return ReadError(std::move(read.error()), in);
    out = std::move(*read);
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog&) { return TypeDesc::prim(Primitive::Text); }
  static std::string expecting() { return "a pack.mcmeta snapshot"; }
};
}  // namespace quarnel::ipc

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The file's row: the library row's members, then the snapshot when there is one.
struct RowOnDisk {
  std::string filename;
  std::string sha1;
  // A double, so the file shows sizes as floating point: 20480 is written as 20480.0.
  double size_bytes = 0;
  std::string name;
  std::optional<mods::ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  std::string installed_at;
  // Left out of the JSON when empty. An absent value is also what tells list_registry that the
  // archive's pack.mcmeta still has to be read.
  std::optional<PackMcmeta> mcmeta;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::registry", "InstalledDatapackRow"};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &RowOnDisk::filename), ipc::field("sha1", &RowOnDisk::sha1),
      ipc::field("size_bytes", &RowOnDisk::size_bytes), ipc::field("name", &RowOnDisk::name),
      ipc::field("source", &RowOnDisk::source), ipc::field("project_id", &RowOnDisk::project_id),
      ipc::field("version_id", &RowOnDisk::version_id),
      ipc::field("version_number", &RowOnDisk::version_number),
      ipc::field("installed_at", &RowOnDisk::installed_at),
      ipc::field("mcmeta", &RowOnDisk::mcmeta).skip_none());
};

// Both members may be absent from the file. Without "version" the current one is assumed, so such
// a file is not treated as old, and without "datapacks" the list is empty.
struct FileOnDisk {
  std::uint32_t version = kRegistryVersion;
  std::vector<RowOnDisk> datapacks;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::registry", "OnDisk"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &FileOnDisk::version).defaulted(),
                 ipc::field("datapacks", &FileOnDisk::datapacks).defaulted());
};

// Takes the row by value so that its strings and snapshot can be moved out. A field added to the
// row has to be carried here and in to_disk, or it is lost on the next load and save.
DatapackRow from_disk(RowOnDisk row) {
  return {.pack = {.filename = std::move(row.filename),
                   .sha1 = std::move(row.sha1),
                   .size_bytes = row.size_bytes,
                   .name = std::move(row.name),
                   .source = row.source,
                   .project_id = std::move(row.project_id),
                   .version_id = std::move(row.version_id),
                   .version_number = std::move(row.version_number),
                   .installed_at = std::move(row.installed_at)},
          .mcmeta = std::move(row.mcmeta)};
}

RowOnDisk to_disk(const DatapackRow& row) {
  const InstalledDatapack& p = row.pack;
  return {.filename = p.filename,
          .sha1 = p.sha1,
          .size_bytes = p.size_bytes,
          .name = p.name,
          .source = p.source,
          .project_id = p.project_id,
          .version_id = p.version_id,
          .version_number = p.version_number,
          .installed_at = p.installed_at,
          .mcmeta = row.mcmeta};
}

// Only an absent description falls back to the file name; a present but empty one is used as it
// is. With no description, "a.zip.zip" gives "a".
std::string display_name(const std::optional<std::string>& description, std::string_view filename) {
  return description ? *description : without_zip_suffixes(filename);
}

// The library folder's ".zip" names (any letter case, folders too) in listing order; none when
// it cannot be read, which is logged.
std::optional<std::vector<std::string>> library_zip_names(const fs::path& library) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  // A folder that does not exist counts as an empty library, not as a failure. The caller then
  // drops every row, whereas nullopt makes it leave the rows alone.
  if (ec == std::errc::no_such_file_or_directory) return names;
  if (ec) {
    diag::write(fmt::format("datapacks: registry reconcile skipped, could not read {}: {}",
                            library.string(), platform::os_error_text(ec)));
    return std::nullopt;
  }
  // Advancing with an error code does not throw: on failure the iterator becomes the end iterator,
  // so the loop stops and the error is looked at below.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string name = util::lossy_utf8(it->path().filename().native());
    // The length test comes first because size() - 4 would wrap around for shorter names.
    if (name.size() >= 4 && util::ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".zip")
      names.push_back(std::move(name));
  }
  // A partly read listing is thrown away whole. Used as it stands, it would make files that were
  // not reached look vanished, and their rows would be dropped.
  if (ec) {
    diag::write(fmt::format("datapacks: registry reconcile skipped, could not read an entry of {}: {}",
                            library.string(), platform::os_error_text(ec)));
    return std::nullopt;
  }
  return names;
}

std::string lower_key(std::string_view filename) { return util::unicode_lower(filename); }

}  // namespace

fs::path registry_path_at(const fs::path& instance) {
  return instance / "quarnel" / "installed-datapacks.json";
}

LoadedRegistry load_registry(const fs::path& instance) {
  const fs::path file = registry_path_at(instance);
  std::string text;
  if (auto ec = util::read_file_bytes(file, text)) {
    // The default result is an empty record of the current version that may be saved, which is how
    // a new instance gets its first registry.
    if (ec == std::errc::no_such_file_or_directory) return {};
    diag::write(fmt::format("datapacks: could not read {}: {}", file.string(), platform::os_error_text(ec)));
    // The file exists and may hold good rows, so the empty record returned here must not be
    // written over it.
    return {.record = {}, .writable = false};
  }
  auto read = ipc::read_record<FileOnDisk>(text, file.string());
  if (!read) {
    // An I/O style error carries its own details text, which is preferred for the log; other
    // errors give their general message.
    const auto* io = read.error().get<v::Io>();
    const bool moved =
        mods::keep_damaged_aside(file, io ? io->details : read.error().message(), "datapacks:");
    // Saving is allowed only once the damaged file has been moved out of the way. If that failed,
    // the file is still in place and a save would destroy it.
    return {.record = {}, .writable = moved};
  }
  LoadedRegistry out;
  // The version is passed on as read. Raising an old one is left to list_registry, so that the
  // raise is noticed as a change and saved.
  out.record.version = read->version;
  for (auto& row : read->datapacks) out.record.datapacks.push_back(from_disk(std::move(row)));
  return out;
}

Result<void> save_registry(const fs::path& instance, const OnDisk& record) {
  const fs::path file = registry_path_at(instance);
  std::error_code ec;
  // A folder that is already there is not an error, so this runs on every save.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(mods::instance_path_error(file.parent_path(), ec));
  FileOnDisk disk{.version = record.version, .datapacks = {}};
  for (const auto& row : record.datapacks) disk.datapacks.push_back(to_disk(row));
  // The text is complete before the file is touched, so a record that cannot be turned into text
  // leaves the existing file as it was.
  auto text = ipc::record_file_text(disk, file.string());
  if (!text) return error::fail(std::move(text.error()));
  if (auto written = mods::write_atomic(file, *text); !written)
    return error::fail(mods::instance_path_error(written.error().path, written.error().details()));
  return {};
}

std::mutex& datapack_registry_lock() {
  static auto* lock = new std::mutex;  // outlives threads still running at exit
  return *lock;
}

// The steps depend on their order: vanished rows go first, then unknown archives are added without
// a snapshot, then one loop reads snapshots for new and old rows alike. If "Pack.zip" was renamed
// to "pack.zip", the old row is dropped and a new one is added with no source or project.
std::vector<DatapackRow> list_registry(const fs::path& instance) {
  std::lock_guard guard(datapack_registry_lock());
  LoadedRegistry loaded = load_registry(instance);
  OnDisk& registry = loaded.record;
  bool changed = false;
  // Version 2 becomes 3 and counts as a change even when no row differs. A higher version such as
  // 7 is left alone.
  if (registry.version <= 2) {
    registry.version = kRegistryVersion;
    changed = true;
  }

  const fs::path library = instance / "datapacks";
  // When the folder could not be listed, dropping, adopting and snapshot reading are all skipped,
  // but a raised version can still be saved.
  if (auto names = library_zip_names(library)) {
    const auto before = registry.datapacks.size();
    std::erase_if(registry.datapacks, [&](const DatapackRow& row) {
      return std::find(names->begin(), names->end(), row.pack.filename) == names->end();
    });
    changed = changed || registry.datapacks.size() != before;

    for (const std::string& name : *names) {
      const bool recorded = std::any_of(registry.datapacks.begin(), registry.datapacks.end(),
                                        [&](const DatapackRow& row) { return row.pack.filename == name; });
      if (recorded) continue;
      const fs::path file = library / name;
      // Hashed as it streams by; the pack.mcmeta is read from the file by the loop below.
      auto digest = network::regular_file_sha1(file);
      if (!digest) {
        diag::write(fmt::format("datapacks: skipping adoption of {}, unreadable: {}", file.string(),
                                platform::os_error_text(digest.error())));
        // The archive gets no row this time. As nothing is recorded for it, the next listing tries
        // again.
        continue;
      }
      registry.datapacks.push_back(
          {.pack = {.filename = name,
                    .sha1 = std::move(digest->sha1),
                    .size_bytes = static_cast<double>(digest->size),
                    .name = display_name(std::nullopt, name),
                    .source = std::nullopt,
                    .project_id = std::nullopt,
                    .version_id = std::nullopt,
                    .version_number = std::nullopt,
                    .installed_at = mods::rfc3339_now()},
           .mcmeta = std::nullopt});
      changed = true;
    }

    for (DatapackRow& row : registry.datapacks) {
      // A snapshot is read once per row; rows that have one are not opened again.
      if (row.mcmeta) continue;
      const fs::path file = library / row.pack.filename;
      auto reading = read_pack_mcmeta_file(file);
      if (!reading) {
        diag::write(fmt::format("datapacks: could not read pack.mcmeta of {}, retried on the next listing: {}",
                                file.string(), reading.error().text));
        // The snapshot stays empty, which is what makes the next listing retry. An archive that is
        // merely not a valid zip does not end up here: it gets a snapshot saying so, which is
        // stored.
        continue;
      }
      row.mcmeta = std::move(reading->mcmeta);
      // Replaces whatever name the row had, including a title from a catalogue, with the pack's
      // own description or else its file name.
      row.pack.name = display_name(reading->description, row.pack.filename);
      changed = true;
    }
  }

  // If the file may not be replaced, or saving fails, the caller still gets the reconciled rows;
  // only the stored copy stays behind.
  if (changed && loaded.writable) {
    if (auto saved = save_registry(instance, registry); !saved)
      diag::write(fmt::format("datapacks: registry persist failed for {}: {}", instance.string(),
                              saved.error().message()));
  }
  std::vector<DatapackRow> rows = std::move(registry.datapacks);
  // Sorting happens after the save, so the file keeps its own order: loaded rows, then adopted
  // ones. Names equal but for letter case keep that order too.
  std::stable_sort(rows.begin(), rows.end(), [](const DatapackRow& a, const DatapackRow& b) {
    return lower_key(a.pack.filename) < lower_key(b.pack.filename);
  });
  return rows;
}

std::vector<InstalledDatapack> reconcile_registry(const fs::path& instance) {
  std::vector<InstalledDatapack> out;
  for (auto& row : list_registry(instance)) out.push_back(std::move(row.pack));
  return out;
}

// The result points into `rows`, so it is valid only while that vector lives and is not changed.
const DatapackRow* find_entry_by_filename(const std::vector<DatapackRow>& rows,
                                          std::string_view filename) {
  for (const auto& row : rows)
    if (row.pack.filename == filename) return &row;
  // Reached only without an exact match. With "Pack.zip" and "pack.zip" listed, "PACK.ZIP" fits
  // both and gives null.
  const std::string wanted = lower_key(filename);
  const DatapackRow* found = nullptr;
  for (const auto& row : rows) {
    if (lower_key(row.pack.filename) != wanted) continue;
    if (found) return nullptr;  // ambiguous: no answer rather than a guess
    found = &row;
  }
  return found;
}

// Looks at neither the disk nor the registry, so the empty hash, zero size and empty install time
// are placeholders, not measurements.
InstalledDatapack stub_library_row(std::string_view filename) {
  return InstalledDatapack{.filename = std::string(filename),
                           .sha1 = {},
                           .size_bytes = 0,
                           .name = without_zip_suffixes(filename),
                           .source = std::nullopt,
                           .project_id = std::nullopt,
                           .version_id = std::nullopt,
                           .version_number = std::nullopt,
                           .installed_at = {}};
}

}  // namespace quarnel::datapacks
