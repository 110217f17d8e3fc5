/*
 * Builds a ZIP under a temporary name and moves it into place once it is complete. Override names
 * are checked before anything touches the disk, then the entries are handed to the ZIP writer,
 * which is finished and closed before the rename. Each failing step removes the partial file and
 * reports an ArchiveFailure, which the outer function turns into the program's own error type.
 */
#include "instances/content/export_archive.hpp"

#include <fstream>

#include "platform/fs_entry.hpp"
#include "util/uuid.hpp"
#include "util/zip_writer.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

// Checks the path segment by segment. "config/a.txt" passes as "config" and then "a.txt"; "a//b",
// "mods/" and "../x" fail on an empty or dotted segment. Backslashes and colons are refused
// because Windows reads them as separators and drive or stream marks.
bool safe_override_path(std::string_view rest) {
  if (rest.empty() || rest.find('\\') != std::string_view::npos || rest.front() == '/') return false;
  if (rest.size() > 1 && rest[1] == ':') return false;
  while (true) {
    const std::size_t slash = rest.find('/');
    // Without a slash the count is npos, so substr takes all that remains as the last segment.
    const std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == ".." || seg.find(':') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

tl::expected<void, ArchiveFailure> write_archive_file(const fs::path& path, const std::vector<ExportEntry>& entries,
                                                      util::ZipWriter::Level level) {
  using Kind = ArchiveFailure::Kind;
  const auto failure = [](Kind kind, std::string text) {
    ArchiveFailure f;
    f.kind = kind;
    f.text = std::move(text);
    return tl::unexpected(std::move(f));
  };
  if (entries.empty()) {
    // libzip writes no file for an archive without entries: the end record alone is one.
    static constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};
    std::ofstream out;
    // symlink_status does not follow links, so a dangling link at the path also counts as
    // existing.
    if (std::error_code ec; fs::exists(fs::symlink_status(path, ec)))
      return failure(Kind::Create, "the file exists");
    out.open(path, std::ios::binary);
    out.write(kEmptyZip, sizeof kEmptyZip);
    // Closing flushes the buffer, so the stream is tested only afterwards. A failed open or write
    // leaves it in a failed state too, and this one test catches all three.
    if (out.close(), !out) {
      std::error_code ignored;
      fs::remove(path, ignored);
      return failure(Kind::Create, "cannot write the archive");
    }
    return {};
  }
  auto zip = util::ZipWriter::create(path, true, level);
  if (!zip) return failure(Kind::Create, zip.error());
  // Takes the failure already built and returns it unchanged; an error from the removal is dropped
  // so that it cannot hide the first cause.
  const auto fail = [&](tl::unexpected<ArchiveFailure> f) -> tl::expected<void, ArchiveFailure> {
    zip = tl::unexpected(std::string());  // discards the writer before its file goes
    std::error_code ignored;
    fs::remove(path, ignored);
    return f;
  };
  for (const auto& e : entries) {
    const auto* file = std::get_if<fs::path>(&e.source);
    auto added = file ? zip->add_file(e.name, *file) : zip->add_bytes(e.name, std::get<std::string>(e.source));
    if (!added) {
      auto f = failure(Kind::Add, added.error());
      // value() on a tl::unexpected gives the stored error itself, here the ArchiveFailure.
      f.value().entry = e.name;
      return fail(std::move(f));
    }
  }
  if (auto done = zip->finish(); !done) {
    // A file accepted by add_file can still fail here. A non-empty source path tells that case
    // apart from a failure of the archive itself.
    if (!done.error().source.empty()) {
      auto f = failure(Kind::Source, "");
      f.value().source = done.error().source;
      f.value().error = done.error().error;
      return fail(std::move(f));
    }
    return fail(failure(Kind::Finish, done.error().text));
  }
  return {};
}

Result<void> write_export_archive(const fs::path& destination, const std::vector<ExportEntry>& entries) {
  for (const auto& e : entries) {
    // "overrides/" is 10 characters, so "overrides/config/a.txt" is checked as "config/a.txt".
    if (e.name.starts_with("overrides/") && !safe_override_path(std::string_view(e.name).substr(10))) {
      return error::fail(v::ModpackExportFailed{.details = "unsafe override path: " + e.name});
    }
  }
  // Staying in the destination's folder keeps the rename within one directory, and the random part
  // keeps two exports to the same name apart.
  const fs::path temp = destination.parent_path() /
                        ("." + destination.filename().string() + ".quarnel-part-" + util::random_uuid_v4());
  if (auto written = write_archive_file(temp, entries); !written) {
    const ArchiveFailure& f = written.error();
    switch (f.kind) {
      // The message names the destination the caller asked for, not the temporary file.
      case ArchiveFailure::Kind::Create: return error::fail(v::Io{.path = destination.string(), .details = f.text});
      case ArchiveFailure::Kind::Add:
        return error::fail(v::ModpackExportFailed{.details = "zip start " + f.entry + ": " + f.text});
      case ArchiveFailure::Kind::Source:
        return error::fail(v::Io{.path = f.source.string(), .details = platform::os_error_text(f.error)});
      case ArchiveFailure::Kind::Finish:
        return error::fail(v::ModpackExportFailed{.details = "zip finish: " + f.text});
    }
  }
  // The comma expression runs the rename and then tests its error code. The archive is complete at
  // this point, so a failed rename has to remove it explicitly.
  if (std::error_code ec; (fs::rename(temp, destination, ec), ec)) {
    fs::remove(temp, ec);
    return error::fail(v::Io{.path = destination.string(), .details = "could not rename the archive into place"});
  }
  return {};
}

}  // namespace quarnel::instances
