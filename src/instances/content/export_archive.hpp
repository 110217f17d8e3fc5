#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "error/error.hpp"
#include "util/zip_writer.hpp"

// Writes an exported pack's ZIP archive: deflate, every entry dated 1980-01-01 00:00 so two
// exports of the same content are the same bytes, and nothing under "overrides/" that could
// leave the instance folder of whoever imports it.
namespace quarnel::instances {

struct ExportEntry {
  std::string name;  // "/"-separated path inside the archive
  std::variant<std::filesystem::path, std::string> source;  // a file, or bytes in memory
};

// Whether `rest` (the part after "overrides/") is a plain relative path.
bool safe_override_path(std::string_view rest);

// Why an archive could not be written. `source` is set when an added file could not be opened
// or read, with its error; `entry` when the entry could not be added.
struct ArchiveFailure {
  enum class Kind { Create, Add, Source, Finish } kind = Kind::Finish;
  std::string entry;
  std::filesystem::path source;
  std::error_code error;
  std::string text;
};

// Writes `entries` into the new file `path` (created exclusively, never over another); on any
// failure the file is removed again. Callers write under a temporary name and rename it.
tl::expected<void, ArchiveFailure> write_archive_file(
    const std::filesystem::path& path, const std::vector<ExportEntry>& entries,
    util::ZipWriter::Level level = util::ZipWriter::Level::Default);

// The archive is written next to `destination` and renamed over it only when complete, so a
// failed export leaves a pack already there untouched.
Result<void> write_export_archive(const std::filesystem::path& destination,
                                  const std::vector<ExportEntry>& entries);

}  // namespace quarnel::instances
