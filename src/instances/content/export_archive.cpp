#include "instances/content/export_archive.hpp"

#include "platform/fs_entry.hpp"
#include "util/uuid.hpp"
#include "util/zip_writer.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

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
  auto zip = util::ZipWriter::create(temp, true);
  if (!zip) return error::fail(v::Io{.path = destination.string(), .details = zip.error()});
  const auto fail = [&](Error e) -> Result<void> {
    zip = tl::unexpected(std::string());  // discards the writer before its file goes
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error::fail(std::move(e));
  };
  for (const auto& e : entries) {
    if (const auto* path = std::get_if<fs::path>(&e.source)) {
      if (auto added = zip->add_file(e.name, *path); !added) {
        return fail(v::ModpackExportFailed{.details = "zip start " + e.name + ": " + added.error()});
      }
    } else if (auto added = zip->add_bytes(e.name, std::get<std::string>(e.source)); !added) {
      return fail(v::ModpackExportFailed{.details = "zip start " + e.name + ": " + added.error()});
    }
  }
  if (auto done = zip->finish(); !done) {
    if (!done.error().source.empty()) {
      return fail(v::Io{.path = done.error().source.string(), .details = platform::os_error_text(done.error().error)});
    }
    return fail(v::ModpackExportFailed{.details = "zip finish: " + done.error().text});
  }
  if (std::error_code ec; (fs::rename(temp, destination, ec), ec)) {
    fs::remove(temp, ec);
    return error::fail(v::Io{.path = destination.string(), .details = "could not rename the archive into place"});
  }
  return {};
}

}  // namespace quarnel::instances
