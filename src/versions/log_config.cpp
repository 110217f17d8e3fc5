/*
 * Finds the logging configuration that applies to a version and keeps a verified copy of it on
 * disk. The published size and SHA-1 decide both whether a stored file can be reused and what a
 * download is checked against. ensure_log_config settles the path, digest and size limit first, so
 * a bad record fails before any folder or network work.
 */
#include "versions/log_config.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "network/digest.hpp"
#include "network/download.hpp"
#include "util/file_read.hpp"
#include "util/safe_id.hpp"
#include "versions/ids.hpp"
#include "versions/paths.hpp"
#include "versions/real_folder.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

// A log4j configuration is a few KiB: a published size past this is no configuration.
constexpr std::uint64_t kMaxLogConfigBytes = 1u << 20;

// The cast to unsigned char matters: std::tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Falls back one level only, to the game version named inside the loader id. An id that does not
// parse, or a file that cannot be read or parsed, gives nullopt rather than an error.
std::optional<LoggingConfig> version_logging(const fs::path& versions_dir,
                                             const VersionDetails& record,
                                             std::string_view version_id) {
  if (record.logging && record.logging->client) return record.logging->client;
  const auto parts = loader_id_mc_version(version_id);
  // The name comes out of an id and becomes part of a path, so it must be a plain folder name
  // before it is used.
  if (!parts || !util::is_safe_folder_name(parts->mc_version)) return std::nullopt;
  std::string bytes;
  // A true result here means the read failed.
  if (util::read_file_bytes(version_json_path(versions_dir, parts->mc_version), bytes))
    return std::nullopt;
  auto parent = parse_version_details(bytes);
  if (!parent || !parent->logging) return std::nullopt;
  return parent->logging->client;
}

Result<fs::path> log_config_path(const fs::path& assets_dir, const LoggingFile& file) {
  return child_inside(assets_dir / "log_configs", file.id, "<assets_dir>/log_configs");
}

bool log_config_intact(const fs::path& path, const LoggingFile& file) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A missing file sets ec, and a wrong size is caught here without hashing the contents.
  if (ec || size != file.size) return false;
  auto digest = network::file_sha1(path);
  return digest && *digest == lower(file.sha1);
}

Result<bool> ensure_log_config(ipc::EventHub& events, const fs::path& assets_dir,
                               const LoggingFile& file) {
  auto path = log_config_path(assets_dir, file);
  if (!path) return error::fail(std::move(path.error()));
  // The file is what keeps lookups out of the game's logging: one that cannot be checked is
  // never used.
  if (!is_sha1_hex(file.sha1)) {
    return error::fail(error::variants::Io{
        .path = path->string(),
        .details = fmt::format("the log configuration {} has an unusable digest {}", file.id,
                               util::Json(file.sha1).dump())});
  }
  // The limit is 1,048,576 bytes, and a file of exactly that size is still accepted. Testing the
  // published figure rejects an oversized file before the transfer starts.
  if (file.size > kMaxLogConfigBytes) {
    return error::fail(error::variants::Io{
        .path = path->string(),
        .details = fmt::format("the log configuration {} is published at {} bytes, more than {}",
                               file.id, file.size, kMaxLogConfigBytes)});
  }
  if (log_config_intact(*path, file)) return false;
  // The folder is ours: a link planted in its place is replaced, so the file lands only here.
  if (auto folder = open_real_folder(assets_dir, path->parent_path().filename()); !folder)
    return error::fail(error::io_error(path->parent_path().string(), folder.error()));
  // The digest is lowered here as in log_config_intact, so a record with upper-case hex works in
  // both places.
  if (auto r = network::download_sized_with_progress(events, file.url, *path, lower(file.sha1),
                                                     file.size, "log-config");
      !r)
    return error::fail(std::move(r.error()));
  return true;
}

}  // namespace quarnel::versions
