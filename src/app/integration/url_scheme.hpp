#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "instances/settings/app_file.hpp"

// Removes the retired quarnel:// link registration that older versions could make: on Linux an
// x-scheme-handler/quarnel desktop entry and its mimeapps.list line.
namespace quarnel::app {

enum class SchemeRegistration { Ours, Foreign, Absent, Unreadable };

struct SchemeLocations {
  std::filesystem::path mimeapps;      // $XDG_CONFIG_HOME/mimeapps.list
  std::filesystem::path applications;  // $XDG_DATA_HOME/applications
};
std::optional<SchemeLocations> scheme_locations();

// Ours only when the entry's Exec starts this very executable (paths compared exactly).
SchemeRegistration registered_scheme_command(const SchemeLocations& at,
                                             const std::filesystem::path& executable);
// Removes the handler's desktop entry and its mimeapps.list line; an error text on failure.
std::optional<std::string> delete_scheme_registration(const SchemeLocations& at);

struct UrlSchemeOutcome {
  enum class Kind {
    NotOptedIn,
    Removed,
    Cleared,
    RemoveFailed,
    ClearFailed
  } kind = Kind::NotOptedIn;
  bool key_removed = false;
  std::string error;
  std::optional<std::string> read_error;  // app.json could not be read
};

// Writes app.json back with the consent cleared.
UrlSchemeOutcome clear_legacy_url_scheme_flag(const std::filesystem::path& app_file,
                                              instances::AppFile record, bool key_removed);
UrlSchemeOutcome url_scheme_retire(const std::filesystem::path& app_file,
                                   SchemeRegistration registration,
                                   const std::function<std::optional<std::string>()>& remove);
void log_url_scheme_outcome(const UrlSchemeOutcome& outcome);

}  // namespace quarnel::app
