/*
 * Decides which entries of a world's datapacks folder the game loads, and gives a reason for those
 * it passes over. An entry is first typed with lstat as link, folder or file; judge_world_entry
 * then sends it to the folder rule or the file rule, whether the call came for one name or for a
 * whole listing. Library copies are recognised by comparing file metadata, which lets a zip be
 * accepted without opening it. The rest matches a pack's file name to a real entry and lists the
 * world folders under saves. Nothing here writes to the folders it inspects.
 */
#include "datapacks/detect.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "datapacks/pack_zip.hpp"
#include "diag/diag.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;

namespace {

// Counts every entry looked at, not only folders. If the inner pack folder comes 17th in the
// listing, it is not found and the reason stays FolderWithoutPackMcmeta.
constexpr std::size_t kNestedLookLimit = 16;

// Reads errno, so call it directly after the failed system call, before anything else can
// overwrite it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

EntryVerdict loads(bool folder) { return {.kind = EntryVerdict::Kind::Loads, .folder = folder, .reason = {}}; }
EntryVerdict ignored(IgnoredReason reason) {
  return {.kind = EntryVerdict::Kind::Ignored, .folder = false, .reason = reason};
}
// The default verdict is NotListed: the entry is left out of listings without a reason.
EntryVerdict not_listed() { return {}; }

// Logs the cause because the verdict only carries the Unreadable reason and would otherwise lose
// it.
EntryVerdict unreadable(const fs::path& path, std::string_view why) {
  diag::write(fmt::format("datapacks: could not read {} to check whether Minecraft loads it: {}",
                          path.string(), why));
  return ignored(IgnoredReason::Unreadable);
}

std::string entry_name(const fs::path& path) { return util::lossy_utf8(path.filename().native()); }

// Whether `path` (a link followed) is a regular file; none when its metadata cannot be read.
std::optional<bool> is_file_through(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISREG(st.st_mode);
}

bool ends_with_lower_zip(std::string_view name) { return name.ends_with(".zip"); }
bool ends_with_any_zip(std::string_view name) {
  // The size test must come first: for a shorter name the unsigned subtraction would wrap and
  // substr would throw.
  return name.size() >= 4 && util::ascii_lower(name.substr(name.size() - 4)) == ".zip";
}

// Judges by name before contents. "notes.txt" is not listed, "Loud.ZIP" is ignored for its
// extension without being opened, and only a name ending in lowercase ".zip" gets as far as the
// archive check.
EntryVerdict judge_file(const fs::path& path, std::string_view name, bool library_copy) {
  if (name.size() < 4) return not_listed();
  if (ends_with_lower_zip(name)) {
    // A known library copy is accepted without opening the archive, so a wrong true from the
    // caller's test would hide a broken zip.
    if (library_copy) return loads(false);
    auto has = zip_has_root_pack_mcmeta(path);
    if (!has) return unreadable(path, has.error().text);
    return *has ? loads(false) : ignored(IgnoredReason::ZipWithoutPackMcmeta);
  }
  if (ends_with_any_zip(name)) return ignored(IgnoredReason::ZipExtensionNotLowercase);
  return not_listed();
}

EntryVerdict judge_folder(const fs::path& path) {
  struct stat st {};
  if (::stat((path / "pack.mcmeta").c_str(), &st) == 0) {
    // A directory named pack.mcmeta does not make a pack, so that case falls through to the nested
    // search.
    if (!S_ISDIR(st.st_mode)) return loads(true);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return unreadable(path, platform::os_error_text(last_error()));
  }
  // A pack wrapped one folder too deep, as some downloads are; only the first few entries are
  // looked at, so a folder of thousands of files costs little.
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return ignored(IgnoredReason::FolderWithoutPackMcmeta);
  std::size_t looked = 0;
  for (fs::directory_iterator end; it != end && looked < kNestedLookLimit; it.increment(ec), ++looked) {
    if (ec) continue;
    struct stat entry {};
    // lstat keeps links out, so only a real subfolder can count as the wrapped pack.
    if (::lstat(it->path().c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    if (is_file_through(it->path() / "pack.mcmeta").value_or(false))
      return ignored(IgnoredReason::FolderPackNestedInside);
  }
  return ignored(IgnoredReason::FolderWithoutPackMcmeta);
}

// Expects the result of lstat; stat would already have followed the link and Link could never be
// returned.
ListedType listed_type(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return ListedType::Link;
  if (S_ISDIR(st.st_mode)) return ListedType::Folder;
  return ListedType::File;
}

}  // namespace

EntryVerdict judge_world_entry(const fs::path& path, std::string_view name, ListedType type,
                               bool library_copy) {
  switch (type) {
    case ListedType::Link: {
      struct stat st {};
      // A link whose target is gone fails here and becomes Unreadable instead of vanishing from
      // the list.
      if (::stat(path.c_str(), &st) != 0) return unreadable(path, platform::os_error_text(last_error()));
      // A link to a folder is left out even if the folder holds a pack. A link to a file is judged
      // by the link's own name, not its target's.
      if (S_ISDIR(st.st_mode)) return not_listed();
      return judge_file(path, name, library_copy);
    }
    case ListedType::Folder: return judge_folder(path);
    case ListedType::File: break;
  }
  return judge_file(path, name, library_copy);
}

EntryVerdict classify_world_entry(const fs::path& folder, std::string_view name, bool library_copy) {
  const fs::path path = folder / fs::path(std::string(name));
  struct stat st {};
  // A missing entry is a verdict here, while classify_world_entries skips one that disappears
  // during the listing.
  if (::lstat(path.c_str(), &st) != 0) return unreadable(path, platform::os_error_text(last_error()));
  return judge_world_entry(path, name, listed_type(st), library_copy);
}

tl::expected<std::vector<WorldEntry>, std::error_code> classify_world_entries(
    const fs::path& folder, const LibraryCopyTest& is_copy) {
  std::vector<WorldEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return tl::unexpected(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const std::string name = entry_name(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing named it
      // Any other failure gives up the whole listing, so callers never take a partial list for a
      // complete one.
      return tl::unexpected(last_error());
    }
    const ListedType type = listed_type(st);
    bool copy = false;
    // is_copy is asked only about names ending in ".zip" that lead to a regular file; a folder
    // called "x.zip" goes straight to the folder rule.
    if (ends_with_lower_zip(name) && type != ListedType::Folder) {
      const bool file = type == ListedType::File || is_file_through(path).value_or(false);
      copy = file && is_copy(name, path);
    }
    const EntryVerdict verdict = judge_world_entry(path, name, type, copy);
    if (verdict.kind == EntryVerdict::Kind::NotListed) continue;
    out.push_back({.name = name,
                   .ignored = verdict.kind == EntryVerdict::Kind::Ignored
                                  ? std::optional<IgnoredReason>(verdict.reason)
                                  : std::nullopt,
                   .library_copy = copy});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops just as at a
  // normal end and only ec tells the two apart.
  if (ec) return tl::unexpected(ec);
  return out;
}

namespace {

// Both the entry and the library's file of that name, links followed; none unless the name is
// a registry row's and both can be read.
std::optional<std::pair<struct stat, struct stat>> library_pair(const std::vector<DatapackRow>& rows,
                                                                const fs::path& library, std::string_view name,
                                                                const fs::path& entry) {
  // A file that merely lies in the library folder does not count; its name must be in the
  // registry, compared with letter case.
  const bool recorded = std::any_of(rows.begin(), rows.end(),
                                    [&](const DatapackRow& row) { return row.pack.filename == name; });
  if (!recorded) return std::nullopt;
  struct stat a {}, b {};
  if (::stat(entry.c_str(), &a) != 0 || ::stat((library / fs::path(std::string(name))).c_str(), &b) != 0)
    return std::nullopt;
  return std::pair{a, b};
}

}  // namespace

bool looks_like_library_copy(const std::vector<DatapackRow>& rows, const fs::path& library,
                             std::string_view name, const fs::path& entry) {
  const auto pair = library_pair(rows, library, name, entry);
  if (!pair) return false;
  const auto& [a, b] = *pair;
  // Nanoseconds are compared too, since a file of equal size rewritten within the same second can
  // still differ there.
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool is_library_copy(const std::vector<DatapackRow>& rows, const fs::path& library,
                     std::string_view name, const fs::path& entry) {
  const auto pair = library_pair(rows, library, name, entry);
  // Inode numbers are unique only within one device, so both have to match.
  return pair && pair->first.st_dev == pair->second.st_dev && pair->first.st_ino == pair->second.st_ino;
}

tl::expected<Resolution, std::error_code> resolve_among(const fs::path& folder,
                                                        const std::vector<std::string>& names,
                                                        std::string_view filename) {
  // An exact name wins before any case folding: with "Two.zip" and "two.zip" listed, "two.zip" is
  // found while "TWO.ZIP" matches both and resolves to none.
  if (std::find(names.begin(), names.end(), filename) != names.end())
    return Resolution{.kind = Resolution::Kind::ExactName, .entry = std::string(filename)};
  const std::string wanted = util::unicode_lower(filename);
  const std::string* match = nullptr;
  for (const auto& name : names) {
    if (util::unicode_lower(name) != wanted) continue;
    if (match) return Resolution{};  // two spellings: neither is taken for the other
    match = &name;
  }
  if (!match) return Resolution{};
  // Equal letters are not enough: on a case-sensitive file system "pack.zip" and "Pack.zip" may be
  // different files, so both paths must lead to the same one.
  auto same = platform::same_file(folder / fs::path(std::string(filename)), folder / fs::path(*match));
  if (!same) return tl::unexpected(same.error());
  if (!*same) return Resolution{};
  return Resolution{.kind = Resolution::Kind::CaseVariant, .entry = *match};
}

tl::expected<ResolvedEntry, std::error_code> resolve_world_entry(const fs::path& folder,
                                                                 std::string_view filename) {
  ResolvedEntry out{.names = {}, .verdict = Resolution{}};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing folder counts as an empty one: names stays empty and the name resolves to no entry.
  if (ec && ec != std::errc::no_such_file_or_directory) return tl::unexpected(ec);
  if (!ec) {
    for (fs::directory_iterator end; it != end; it.increment(ec)) out.names.push_back(entry_name(it->path()));
    if (ec) return tl::unexpected(ec);
  }
  // An error from the same-file check is kept inside verdict, so the caller still gets the names
  // that were read.
  out.verdict = resolve_among(folder, out.names, filename);
  return out;
}

tl::expected<std::vector<std::string>, std::error_code> list_world_folders(const fs::path& instance) {
  std::vector<std::string> out;
  const fs::path saves = instance / ".minecraft" / "saves";
  std::error_code ec;
  fs::directory_iterator it(saves, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return tl::unexpected(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string world = it->path().filename().native();
    struct stat st {};
    // A true result from validate_segment means the name was refused. Unsuitable names, plain
    // files, links and entries that lstat cannot read are skipped one by one without failing the
    // listing.
    if (!util::valid_utf8(world) || util::validate_segment(world) || ::lstat(it->path().c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    out.push_back(std::move(world));
  }
  if (ec) return tl::unexpected(ec);
  return out;
}

}  // namespace quarnel::datapacks
