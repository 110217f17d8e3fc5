/*
 * Reads the pack.mcmeta of a pack archive, from memory or from disk, and packs a folder into a new
 * archive held in memory; two small helpers deal with ".zip" name endings. Both readers hold the
 * entry to kMcmetaCap before its text goes to read_pack_mcmeta, and tell a missing entry from an
 * unreadable one on the way. zip_folder_to_bytes works in passes: it lists and adds up the files,
 * writes them into a libzip buffer, then reads that buffer back. Its libzip handles are released
 * by hand on each way out.
 */
#include "datapacks/pack_zip.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>

#include "platform/fs_entry.hpp"
#include "platform/tree_walk.hpp"
#include "util/ascii.hpp"
#include "util/libzip_open.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::datapacks {

namespace {

McmetaReading unreadable() { return {.description = std::nullopt, .mcmeta = {PackMcmeta::Unreadable{}}}; }
McmetaReading missing() { return {.description = std::nullopt, .mcmeta = {PackMcmeta::Missing{}}}; }

// Discards rather than closes: archives held this way are only read, so there is nothing to write
// back.
struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The archive at `path`, opened read-only; a folder or an unopenable file is an error, and so is
// a file that is not an archive (with `not_zip` set, so callers can tell it apart).
tl::expected<std::unique_ptr<zip_t, ZipCloser>, ZipFileError> open_archive(
    const std::filesystem::path& path, bool& not_zip) {
  auto zip = util::open_zip_file(path);
  // An error with no OS code behind it is taken to mean that the content is not an archive; with a
  // code, the file itself could not be had.
  not_zip = !zip && !zip.error().os;
  if (!zip) {
    if (zip.error().os == std::errc::is_a_directory) return tl::unexpected(ZipFileError{"is a folder, not an archive"});
    if (zip.error().os) return tl::unexpected(ZipFileError{platform::os_error_text(zip.error().os)});
    return tl::unexpected(ZipFileError{std::move(zip.error().text)});
  }
  return std::unique_ptr<zip_t, ZipCloser>(*zip);
}

}  // namespace

McmetaReading read_pack_mcmeta_entry(std::string_view zip_bytes) {
  auto zip = util::MemoryZip::open(zip_bytes);
  if (!zip) return unreadable();
  auto index = zip->locate("pack.mcmeta");
  if (!index) return missing();
  auto text = zip->read_index(*index, kMcmetaCap);
  if (!text) return unreadable();
  return read_pack_mcmeta(*text);
}

tl::expected<McmetaReading, ZipFileError> read_pack_mcmeta_file(const std::filesystem::path& path) {
  bool not_zip = false;
  auto zip = open_archive(path, not_zip);
  if (!zip) {
    // Only a file that is not an archive turns into a reading. A folder or an OS failure stays an
    // error.
    if (not_zip) return unreadable();
    return tl::unexpected(std::move(zip.error()));
  }
  // Without flags for ignoring case or folders the whole stored name has to match, so
  // "x/pack.mcmeta" and "PACK.MCMETA" are not found.
  const zip_int64_t index = zip_name_locate(zip->get(), "pack.mcmeta", ZIP_FL_ENC_RAW);
  if (index < 0) return missing();
  zip_stat_t st;
  // st.size means something only when ZIP_STAT_SIZE is set, and it is held to the cap before a
  // string of that size is allocated. Exactly 1048576 bytes pass; one more is Unreadable.
  if (zip_stat_index(zip->get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE) || st.size > kMcmetaCap)
    return unreadable();
  std::unique_ptr<zip_file_t, ZipFileCloser> file(
      zip_fopen_index(zip->get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return unreadable();
  std::string text(static_cast<std::size_t>(st.size), '\0');
  // One byte more than declared tells an entry that inflates past its stated size.
  char extra = 0;
  // zip_fread gives -1 on failure, so the first comparison catches errors as well as short reads.
  // The second read must return 0, the end of the entry.
  if (zip_fread(file.get(), text.data(), st.size) != static_cast<zip_int64_t>(st.size) ||
      zip_fread(file.get(), &extra, 1) != 0)
    return unreadable();
  return read_pack_mcmeta(text);
}

tl::expected<bool, ZipFileError> zip_has_root_pack_mcmeta(const std::filesystem::path& path) {
  bool not_zip = false;
  auto zip = open_archive(path, not_zip);
  // not_zip is not consulted here: a file that is no archive is an error too, unlike in
  // read_pack_mcmeta_file.
  if (!zip) return tl::unexpected(std::move(zip.error()));
  return zip_name_locate(zip->get(), "pack.mcmeta", ZIP_FL_ENC_RAW) >= 0;
}

error::Result<std::string> zip_folder_to_bytes(const std::filesystem::path& folder,
                                               std::string_view archive_name, std::uint64_t cap) {
  namespace fs = std::filesystem;
  namespace v = error::variants;
  auto io = [](const fs::path& path, std::string details) {
    return error::fail(v::Io{.path = path.string(), .details = std::move(details)});
  };
  // Regular files only: a link inside the folder could name anything on the machine.
  std::vector<std::pair<fs::path, std::string>> files;
  std::uint64_t total = 0;
  const auto visit = [&](const platform::TreeEntry& e) -> error::Result<platform::TreeStep> {
    if (e.kind == platform::TreeEntryKind::Folder) return platform::TreeStep::Enter;
    struct stat st {};
    if (e.kind != platform::TreeEntryKind::File || ::lstat(e.from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return platform::TreeStep::Pass;
    // The cap applies to the files' sizes before compression. With a cap of 100, files of 60 and
    // 40 bytes pass, and one further byte ends the walk with the error.
    total += e.size;
    if (total > cap)
      return error::fail(v::DatapackTooLarge{.filename = std::string(archive_name),
                                             .size_bytes = static_cast<double>(total),
                                             .limit_bytes = static_cast<double>(cap)});
    // Names are relative and use forward slashes, as ZIP expects: "data/x/v.json" for a file two
    // folders down. Folders get no entry, so an empty one leaves no trace.
    files.emplace_back(e.from, e.from.lexically_relative(folder).generic_string());
    return platform::TreeStep::Pass;
  };
  auto walked = platform::walk_tree(folder, {}, visit, [](const fs::path& at, const std::error_code& code) {
    return Error(v::Io{.path = at.string(), .details = platform::os_error_text(code)});
  });
  if (!walked) return error::fail(std::move(walked.error()));

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // Copied into a string before zip_error_fini, which frees the text it points to.
  std::string create_text = buffer ? "" : zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!buffer) return io(folder, create_text);
  // The extra reference keeps the buffer alive when zip_close drops the archive's own;
  // zip_source_free gives it back.
  zip_source_keep(buffer);  // read back once the archive is closed
  auto opened = util::open_zip_source(buffer, ZIP_TRUNCATE);
  if (!opened) {
    zip_source_free(buffer);
    return io(folder, opened.error());
  }
  zip_t* zip = *opened;
  // Takes the text as a string by value, so zip_strerror's message is copied before zip_discard
  // frees the archive that owns it.
  auto failure = [&](const fs::path& path, std::string text) {
    zip_discard(zip);
    zip_source_free(buffer);
    return io(path, std::move(text));
  };
  for (const auto& [path, name] : files) {
    zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
    // The archive takes over the source only when the add succeeds; otherwise it is still ours to
    // free.
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      return failure(path, zip_strerror(zip));
    }
  }
  // The files' contents are read here, not when they were added, so a read failure can show up
  // this late and is reported with the folder's path. A failed zip_close leaves the archive open,
  // hence the discard in failure.
  if (zip_close(zip) != 0) return failure(folder, zip_strerror(zip));
  std::string bytes;
  zip_stat_t st;
  // Each miss in this block leaves bytes empty, so the one check after it reports them all.
  if (zip_source_open(buffer) == 0) {
    if (zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      bytes.resize(static_cast<std::size_t>(st.size));
      if (zip_source_read(buffer, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size))
        bytes.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (bytes.empty()) return io(folder, "the archive could not be read back");
  return bytes;
}

// A name that is nothing but such endings becomes empty, and "a.ZIP" stays as it is.
std::string without_zip_suffixes(std::string_view name) {
  while (name.ends_with(".zip")) name.remove_suffix(4);
  return std::string(name);
}

std::string normalize_zip_suffix(std::string_view name) {
  // Only the last four characters change: "a.ZIP.ZIP" gives "a.ZIP.zip". The length test keeps the
  // subtraction from wrapping around on shorter names.
  std::string out(name);
  if (out.size() >= 4 && util::ascii_lower(std::string_view(out).substr(out.size() - 4)) == ".zip")
    out.replace(out.size() - 4, 4, ".zip");
  return out;
}

}  // namespace quarnel::datapacks
