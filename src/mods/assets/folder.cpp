/*
 * Reads what lies in an instance's pack folders and brings the asset registry into line with it.
 * reconcile_asset_folder is the centre: it reads the pack origin, takes the registry lock, loads
 * the rows, lists the folder, pairs rows with entries, tests the unclaimed archives and saves only
 * when something changed. A folder that cannot be listed leaves the rows as they are, since a
 * failed read must not look like an empty folder. Separate helpers seed a registry that does not
 * exist yet and judge ZIP bytes held in memory.
 */
#include "mods/assets/folder.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "diag/diag.hpp"
#include "mods/assets/registry.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/jar_zip.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/libzip_open.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::assets {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Lower case beyond ASCII, so "Ä" sorts beside "ä" in the folder list.
std::string unicode_lower(std::string_view text) {
  // Created once on first use and kept for the life of the process. If the locale cannot be had,
  // the handle is null and only A to Z are lowered below.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = util::utf8_sequence_length(text, i);
    // A byte that starts no valid sequence is copied unchanged and skipped singly, so the loop
    // still advances on broken UTF-8.
    if (len == 0) {
      out += text[i++];
      continue;
    }
    std::uint32_t cp = util::utf8_code_point(text, i, len);
    if (utf8) cp = static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    else if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    util::append_utf8(out, cp);
    i += len;
  }
  return out;
}

// Every entry name of a ZIP file's central directory; none when it is not a ZIP archive.
tl::expected<std::optional<std::vector<std::string>>, std::error_code> zip_names(const fs::path& path) {
  auto opened = util::open_zip_file(path);
  // Two kinds of failure part here: a system error goes to the caller, while any other failure to
  // open means the file is not a ZIP archive and yields an empty optional.
  if (!opened && opened.error().os) return tl::unexpected(opened.error().os);
  if (!opened) return std::optional<std::vector<std::string>>();
  zip_t* z = *opened;
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // One undecodable name costs only its own entry; the rest of the archive can still identify
    // the pack.
    if (!name) {
      diag::write(fmt::format("zip: entry {}'s name could not be decoded ({}); left out", i,
                              zip_strerror(z)));
      continue;
    }
    names.emplace_back(name);
  }
  // The names are copies, so they outlive the archive, which is closed here without writing
  // anything back.
  zip_discard(z);
  return std::optional(std::move(names));
}

// Strips the prefix repeatedly, so "././data/x" becomes "data/x".
std::string_view without_dot_slashes(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  return name;
}

// Every kind other than Shader is tested against the resource pack folder.
bool under_kind_folder(std::string_view install_path, ContentKind kind) {
  return install_path.starts_with(kind == ContentKind::Shader ? "shaderpacks/" : "resourcepacks/");
}

// The pack origin holds ids as plain strings; an empty one becomes null in a row, so it cannot
// pass for a real id.
std::optional<std::string> non_empty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

tl::expected<bool, std::error_code> archive_is_pack(const fs::path& path, ContentKind kind) {
  auto names = zip_names(path);
  if (!names) return tl::unexpected(names.error());
  // The outer result was checked above; the inner optional is empty for a file that is no ZIP
  // archive, which is an answer and not an error.
  if (!*names) return false;
  for (const auto& name : **names) {
    if (kind == ContentKind::Shader) {
      // For "Nice/shaders/final.fsh" the first segment is "Nice" and the next is "shaders", so it
      // matches; "a/b/shaders/x" does not. Without a slash, find gives npos and substr takes the
      // whole name.
      const auto first_end = name.find('/');
      const std::string_view first = std::string_view(name).substr(0, first_end);
      if (first == "shaders") return true;
      if (first_end != std::string::npos) {
        const std::string_view rest = std::string_view(name).substr(first_end + 1);
        if (rest.substr(0, rest.find('/')) == "shaders") return true;
      }
    } else if (name == "pack.mcmeta") {
      return true;
    }
  }
  return false;
}

ZipPackKind zip_pack_kind(std::string_view bytes) {
  auto zip = local::JarZip::open(bytes);
  if (!zip) return ZipPackKind::Neither;
  bool mcmeta = false, data = false, assets = false;
  for (const auto& e : zip->entries()) {
    if (e.name == "pack.mcmeta") {
      mcmeta = true;
    } else {
      const auto name = without_dot_slashes(e.name);
      data = data || name.starts_with("data/");
      assets = assets || name.starts_with("assets/");
    }
    // Only the datapack verdict may end the loop early. With pack.mcmeta and assets/ seen, a later
    // data/ entry can still turn the answer into Datapack, so an archive holding both folders is a
    // datapack whatever the entry order.
    if (mcmeta && data) return ZipPackKind::Datapack;
  }
  return mcmeta && assets ? ZipPackKind::ResourcePack : ZipPackKind::Neither;
}

Result<void> check_resource_pack_zip(std::string_view bytes, bool resource_pack) {
  // Opened here first so that unreadable bytes report the ZIP error itself; zip_pack_kind would
  // fold that case into Neither. When no resource pack is demanded, a readable archive is enough.
  auto zip = local::JarZip::open(bytes);
  if (!zip) return error::fail(v::ModsDecode{.platform = "local asset zip", .details = zip.error()});
  if (!resource_pack) return {};
  switch (zip_pack_kind(bytes)) {
    case ZipPackKind::ResourcePack: return {};
    case ZipPackKind::Datapack:
      return error::fail(v::ModsDecode{
          .platform = "resource pack", .details = "this looks like a datapack, not a resource pack"});
    case ZipPackKind::Neither: break;
  }
  return error::fail(v::ModsDecode{
      .platform = "resource pack",
      .details = "not a valid resource pack (needs pack.mcmeta and an assets/ folder)"});
}

// Pairs each row with at most one entry and each entry with at most one row. Rows left without an
// entry are dropped, and unclaimed .zip files are offered for adoption. The function touches no
// disk, so the caller must pass a complete listing: a missing entry costs its row.
RowMatch match_rows_to_files(std::vector<InstalledAsset> rows,
                             const std::vector<FolderEntry>& entries) {
  std::vector<std::optional<std::size_t>> taken_by(rows.size());
  std::vector<bool> taken(entries.size(), false);
  const auto pass = [&](auto same) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (taken_by[r]) continue;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        if (taken[e] || !same(rows[r].filename, entries[e].name)) continue;
        taken[e] = true;
        taken_by[r] = e;
        break;
      }
    }
  };
  // The exact pass must finish for all rows before case is ignored. With rows "pack.zip" and
  // "Pack.zip" and the entries listed the other way round, a single loose pass would give the
  // first row the file "Pack.zip" and swap the two.
  pass([](const std::string& a, const std::string& b) { return a == b; });
  pass([](const std::string& a, const std::string& b) { return util::ascii_iequals(a, b); });
  RowMatch out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!taken_by[r]) {
      out.changed = true;
      continue;
    }
    const auto& name = entries[*taken_by[r]].name;
    // Reached with a difference only after the second pass: the file was renamed in case alone,
    // and the row takes the spelling on disk so that later exact lookups find it.
    if (rows[r].filename != name) {
      rows[r].filename = name;
      out.changed = true;
    }
    out.kept.push_back(std::move(rows[r]));
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const auto& entry = entries[e];
    // The length test rules out a file named just ".zip". Links are not adopted, though a link can
    // still keep an existing row, and the suffix must be lower case.
    if (!taken[e] && entry.type == FolderEntry::Type::File && entry.name.size() > 4 &&
        entry.name.ends_with(".zip"))
      out.adopt.push_back(entry.name);
  }
  return out;
}

InstalledAsset adopted_asset_row(ContentKind kind, std::string filename, std::string_view sha1,
                                 const std::optional<PackOrigin>& origin) {
  // The match goes by hash and folder, not by filename, so a modpack file the user renamed still
  // regains its source and ids. Otherwise the row has no source, and remove_asset will then send
  // the file to the Trash instead of deleting it.
  if (origin) {
    for (const auto& f : origin->files) {
      if (!util::ascii_iequals(f.sha1, sha1) || !under_kind_folder(f.install_path, kind)) continue;
      return new_asset_row(kind, std::move(filename), sha1, f.source, non_empty(f.project_id),
                           non_empty(f.version_id), f.name, rfc3339_now());
    }
  }
  // Must be derived before the filename is moved into the call below.
  std::string name = name_without_zip(filename);
  return new_asset_row(kind, std::move(filename), sha1, std::nullopt, std::nullopt, std::nullopt,
                       std::move(name), rfc3339_now());
}

Result<void> backfill_asset_registry(const fs::path& instance_dir) {
  // A first look without the lock, so that an instance whose registry exists returns before the
  // origin is read.
  auto missing = asset_registry_missing(instance_dir);
  if (!missing) return error::fail(std::move(missing.error()));
  if (!*missing) return {};
  auto origin = get_pack_origin(instance_dir);
  if (!origin) return error::fail(std::move(origin.error()));
  if (!*origin) return {};
  std::vector<InstalledAsset> rows;
  for (const auto& f : (*origin)->files) {
    std::optional<ContentKind> kind;
    if (f.install_path.starts_with("resourcepacks/")) kind = ContentKind::ResourcePack;
    else if (f.install_path.starts_with("shaderpacks/")) kind = ContentKind::Shader;
    // Modpack files outside the two pack folders, such as mods, get no asset row.
    if (!kind) continue;
    rows.push_back(new_asset_row(*kind, f.filename, f.sha1, f.source, non_empty(f.project_id),
                                 non_empty(f.version_id), f.name, rfc3339_now()));
  }
  // Nothing is written in this case, so the registry stays missing.
  if (rows.empty()) return {};
  const auto guard = lock_registry(asset_registry_path(instance_dir));
  // Asked again under the lock, because a registry may have been written while the rows were being
  // built; saving over it would lose its rows.
  auto again = asset_registry_missing(instance_dir);
  if (!again) return error::fail(std::move(again.error()));
  if (!*again) return {};
  return save_asset_registry(instance_dir, rows);
}

namespace {

// The complete listing of the kind's folder, or none (already logged) when it cannot be had.
std::optional<std::vector<FolderEntry>> list_pack_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    // A missing folder is a valid empty listing, but a dangling link gives the same error. If an
    // entry is there after all, the listing counts as failed, because an empty one would drop
    // every row of the kind.
    auto there = platform::entry_exists(folder);
    if (!there) {
      diag::write(fmt::format("assets: could not tell whether {} exists: {}", folder.string(),
                              platform::os_error_text(there.error())));
      return std::nullopt;
    }
    if (*there) {
      diag::write(fmt::format("assets: {} is there but cannot be listed (a link to nowhere?)",
                              folder.string()));
      return std::nullopt;
    }
    return std::vector<FolderEntry>();
  }
  if (ec) {
    diag::write(fmt::format("assets: could not read {}: {}", folder.string(),
                            platform::os_error_text(ec)));
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    // Reads the entry itself without following it, so a link to a folder is typed Link and not
    // Folder.
    const auto status = fs::symlink_status(path, ec);
    if (ec) {
      diag::write(fmt::format("assets: could not stat {}: {}", path.string(),
                              platform::os_error_text(ec)));
      return std::nullopt;
    }
    FolderEntry entry{util::lossy_utf8(path.filename().string()), FolderEntry::Type::File};
    if (fs::is_symlink(status)) entry.type = FolderEntry::Type::Link;
    else if (fs::is_directory(status)) entry.type = FolderEntry::Type::Folder;
    entries.push_back(std::move(entry));
  }
  // When increment fails, the iterator becomes the end iterator and the loop stops as if finished.
  // Only this check tells a listing cut short from a complete one.
  if (ec) {
    diag::write(fmt::format("assets: could not read an entry of {}: {}", folder.string(),
                            platform::os_error_text(ec)));
    return std::nullopt;
  }
  return entries;
}

std::vector<std::string> unpacked_packs(const fs::path& folder, ContentKind kind,
                                        const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (e.type != FolderEntry::Type::Folder) continue;
    // The marker is a "shaders" directory for a shader and a regular pack.mcmeta file for the
    // other kinds; for example "Nice/shaders" makes "Nice" a shader pack. Unlike the listing, this
    // test follows links, so a linked marker counts.
    const fs::path probe = folder / e.name / (kind == ContentKind::Shader ? "shaders" : "pack.mcmeta");
    std::error_code ec;
    const auto status = fs::status(probe, ec);
    // A folder that cannot be examined is logged and left out without failing the listing. A
    // marker that is merely absent is the ordinary case and is skipped in silence below.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      diag::write(fmt::format("assets: could not tell whether {}/{} is a pack: {}", folder.string(),
                              e.name, platform::os_error_text(ec)));
      continue;
    }
    if (ec) continue;
    if (kind == ContentKind::Shader ? fs::is_directory(status) : fs::is_regular_file(status))
      names.push_back(e.name);
  }
  // Names that are equal once lowered, such as "Pack" and "pack", keep their order from the
  // listing.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return unicode_lower(a) < unicode_lower(b);
  });
  return names;
}

}  // namespace

Result<AssetListing> reconcile_asset_folder(const fs::path& instance_dir, ContentKind kind,
                                            bool may_reconcile) {
  const fs::path folder = pack_folder(instance_dir, kind);
  std::optional<PackOrigin> origin;
  if (may_reconcile) {
    // Without the origin, files would be adopted with no source. Once saved, such rows match by
    // name and are never looked up in the origin again, so reconciling is switched off for this
    // call.
    auto read = get_pack_origin(instance_dir);
    if (read) {
      origin = std::move(*read);
    } else {
      diag::write("assets: pack origin unreadable, folder not reconciled: " + read.error().message());
      may_reconcile = false;
    }
  }
  // Held from the load to the save, so that no other holder of this lock can change the registry
  // in between and have its change overwritten.
  const auto guard = lock_registry(asset_registry_path(instance_dir));
  auto all = load_asset_registry(instance_dir);
  if (!all) return error::fail(std::move(all.error()));
  std::vector<InstalledAsset> mine, others;
  // The registry keeps all kinds together. The other kind's rows are set aside untouched and must
  // be written back with any save, or they would be lost.
  for (auto& r : *all) (r.kind == kind ? mine : others).push_back(std::move(r));

  auto entries = list_pack_folder(folder);
  // The rows go back as recorded, and the null folder list tells the caller that the folder was
  // not read.
  if (!entries) return AssetListing{std::move(mine), std::nullopt};
  AssetListing out{{}, unpacked_packs(folder, kind, *entries)};
  if (!may_reconcile) {
    out.files = std::move(mine);
    return out;
  }
  std::vector<FolderEntry> files;
  for (const auto& e : *entries)
    if (e.type != FolderEntry::Type::Folder) files.push_back(e);
  // Folders were filtered out first, so a directory that happens to be named like a packed file
  // cannot keep that file's row alive.
  auto match = match_rows_to_files(std::move(mine), files);
  for (const auto& name : match.adopt) {
    const fs::path path = folder / name;
    auto is_pack = archive_is_pack(path, kind);
    if (!is_pack) {
      diag::write(fmt::format("assets: could not tell whether {} is a pack: {}", path.string(),
                              platform::os_error_text(is_pack.error())));
      // The file gets no row now, so the next reconciling call will test it again.
      continue;
    }
    if (!*is_pack) continue;
    auto sha = sha1_file(path);
    // The result has two layers: an error means the file could not be read, and an empty value
    // means it vanished after the listing.
    if (!sha || !*sha) {
      diag::write(fmt::format("assets: not adopting {}, unreadable: {}", path.string(),
                              sha ? "vanished" : platform::os_error_text(sha.error())));
      continue;
    }
    match.kept.push_back(adopted_asset_row(kind, name, **sha, origin));
    match.changed = true;
  }
  if (match.changed) {
    std::vector<InstalledAsset> rows = std::move(others);
    // Copied rather than moved because the same rows are returned below. A failed save is only
    // logged, since the listing is still true to the folder.
    rows.insert(rows.end(), match.kept.begin(), match.kept.end());
    if (auto saved = save_asset_registry(instance_dir, rows); !saved)
      diag::write("assets: reconciled registry not saved, redone next listing: " +
                  saved.error().message());
  }
  out.files = std::move(match.kept);
  return out;
}

}  // namespace quarnel::mods::assets
