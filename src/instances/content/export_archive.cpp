#include "instances/content/export_archive.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "platform/fs_entry.hpp"
#include "util/uuid.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// DOS date of 1980-01-01: year 0, month 1, day 1; time 00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

std::string zip_text(zip_t* za) { return zip_strerror(za); }

}  // namespace

bool safe_override_path(std::string_view rest) {
  if (rest.empty() || rest.find('\\') != std::string_view::npos || rest.front() == '/') return false;
  if (rest.size() > 1 && rest[1] == ':') return false;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == ".." || seg.find(':') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

Result<void> write_export_archive(const fs::path& destination, const std::vector<ExportEntry>& entries) {
  for (const auto& e : entries) {
    if (e.name.starts_with("overrides/") && !safe_override_path(std::string_view(e.name).substr(10))) {
      return error::fail(v::ModpackExportFailed{.details = "unsafe override path: " + e.name});
    }
  }
  const fs::path temp = destination.parent_path() /
                        ("." + destination.filename().string() + ".quarnel-part-" + util::random_uuid_v4());
  int err = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return error::fail(v::Io{.path = destination.string(), .details = text});
  }
  const auto fail = [&](Error e) -> Result<void> {
    zip_discard(za);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error::fail(std::move(e));
  };
  for (const auto& e : entries) {
    zip_source_t* src = nullptr;
    if (const auto* path = std::get_if<fs::path>(&e.source)) {
      const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        return fail(v::Io{.path = path->string(),
                          .details = platform::os_error_text(std::error_code(errno, std::generic_category()))});
      }
      ::close(fd);
      src = zip_source_file(za, path->c_str(), 0, -1);
      if (!src) return fail(v::Io{.path = path->string(), .details = zip_text(za)});
    } else {
      const auto& bytes = std::get<std::string>(e.source);
      src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
      if (!src) return fail(v::Io{.path = e.name, .details = zip_text(za)});
    }
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      return fail(v::ModpackExportFailed{.details = "zip start " + e.name + ": " + zip_text(za)});
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za, at, kDosTime, kDosDate, 0) != 0) {
      return fail(v::ModpackExportFailed{.details = "zip start " + e.name + ": " + zip_text(za)});
    }
  }
  if (zip_close(za) != 0) {
    const std::string text = zip_text(za);
    return fail(v::ModpackExportFailed{.details = "zip finish: " + text});
  }
  if (std::error_code ec; (fs::rename(temp, destination, ec), ec)) {
    fs::remove(temp, ec);
    return error::fail(v::Io{.path = destination.string(), .details = "could not rename the archive into place"});
  }
  return {};
}

}  // namespace quarnel::instances
