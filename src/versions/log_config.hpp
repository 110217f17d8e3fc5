#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/error.hpp"
#include "ipc/events.hpp"
#include "versions/version_json.hpp"

// The log configuration a version ships (`logging.client`): the publisher's way of making the
// game's bundled log library log messages without looking anything up in them. Kept under
// assets/log_configs/<id>; the game gets it through the record's argument.
namespace quarnel::versions {

// The record's own configuration; for a loader record without one (written before
// configurations were kept), the one of the game version it is built over, read from that
// version's stored JSON.
std::optional<LoggingConfig> version_logging(const std::filesystem::path& versions_dir,
                                             const VersionDetails& record,
                                             std::string_view version_id);

// assets/log_configs/<id>; an id that is not one plain file name is refused.
Result<std::filesystem::path> log_config_path(const std::filesystem::path& assets_dir,
                                              const LoggingFile& file);

// Whether the stored file has the published SHA-1 and size.
bool log_config_intact(const std::filesystem::path& path, const LoggingFile& file);

// The file in place and intact, fetched when it is missing or damaged: true when it was fetched.
Result<bool> ensure_log_config(ipc::EventHub& events, const std::filesystem::path& assets_dir,
                               const LoggingFile& file);

}  // namespace quarnel::versions
