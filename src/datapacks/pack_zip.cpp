#include "datapacks/pack_zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::datapacks {

namespace {

McmetaReading unreadable() { return {.description = std::nullopt, .mcmeta = {PackMcmeta::Unreadable{}}}; }
McmetaReading missing() { return {.description = std::nullopt, .mcmeta = {PackMcmeta::Missing{}}}; }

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
  not_zip = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return tl::unexpected(ZipFileError{platform::os_error_text(std::error_code(errno, std::generic_category()))});
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return tl::unexpected(ZipFileError{"is a folder, not an archive"});
  }
  int code = 0;
  zip_t* zip = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!zip) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    not_zip = true;
    return tl::unexpected(ZipFileError{std::move(text)});
  }
  return std::unique_ptr<zip_t, ZipCloser>(zip);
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
    if (not_zip) return unreadable();
    return tl::unexpected(std::move(zip.error()));
  }
  const zip_int64_t index = zip_name_locate(zip->get(), "pack.mcmeta", ZIP_FL_ENC_RAW);
  if (index < 0) return missing();
  zip_stat_t st;
  if (zip_stat_index(zip->get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE) || st.size > kMcmetaCap)
    return unreadable();
  std::unique_ptr<zip_file_t, ZipFileCloser> file(
      zip_fopen_index(zip->get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return unreadable();
  std::string text(static_cast<std::size_t>(st.size), '\0');
  // One byte more than declared tells an entry that inflates past its stated size.
  char extra = 0;
  if (zip_fread(file.get(), text.data(), st.size) != static_cast<zip_int64_t>(st.size) ||
      zip_fread(file.get(), &extra, 1) != 0)
    return unreadable();
  return read_pack_mcmeta(text);
}

tl::expected<bool, ZipFileError> zip_has_root_pack_mcmeta(const std::filesystem::path& path) {
  bool not_zip = false;
  auto zip = open_archive(path, not_zip);
  if (!zip) return tl::unexpected(std::move(zip.error()));
  return zip_name_locate(zip->get(), "pack.mcmeta", ZIP_FL_ENC_RAW) >= 0;
}

std::string without_zip_suffixes(std::string_view name) {
  while (name.ends_with(".zip")) name.remove_suffix(4);
  return std::string(name);
}

std::string normalize_zip_suffix(std::string_view name) {
  std::string out(name);
  if (out.size() >= 4 && util::ascii_lower(std::string_view(out).substr(out.size() - 4)) == ".zip")
    out.replace(out.size() - 4, 4, ".zip");
  return out;
}

}  // namespace quarnel::datapacks
