#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "error/error.hpp"
#include "instances/settings/settings.hpp"
#include "ipc/codec.hpp"
#include "network/consent.hpp"

// app.json: the app-level state that belongs to no instance. Every caller reads the whole file
// anew; every change goes through update_app_file under the one app.json lock.
namespace quarnel::instances {

struct OnboardingState {
  std::optional<std::string> tour_completed_version;

  bool operator==(const OnboardingState&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "OnboardingState",
                                         " Onboarding progress."};
  static constexpr auto kFields =
      std::tuple(ipc::field("tour_completed_version", &OnboardingState::tour_completed_version)
                     .skip_none()
                     .doc(" The launcher version on which the user finished or skipped the tour."));
};

struct AppFile {
  std::optional<std::string> active_instance;
  OnboardingState onboarding;
  GeneralSettings general;  // resolved by read_app_json before any caller sees it
  std::optional<std::string> update_dismissed_version;
  std::optional<std::string> changelog_seen_version;

  bool operator==(const AppFile&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "AppFile",
      " The content of `app.json`: app-level state that belongs to no instance."};
  static constexpr auto kFields =
      std::tuple(ipc::field("active_instance", &AppFile::active_instance)
                     .skip_none()
                     .doc(" The instance shown as the active one."),
                 ipc::field("onboarding", &AppFile::onboarding).defaulted(),
                 ipc::field("general", &AppFile::general).defaulted(),
                 ipc::field("update_dismissed_version", &AppFile::update_dismissed_version)
                     .skip_none()
                     .doc(" The release the user dismissed from the update notice; a newer one is "
                          "offered again."),
                 ipc::field("changelog_seen_version", &AppFile::changelog_seen_version)
                     .skip_none()
                     .doc(" The latest version whose \"What's new\" the user has been shown."));
};

// A fresh data root's record: default settings, nothing else.
AppFile default_app_file();

// The one lock for every write of app.json in the process. update_app_file holds it from its
// read to the end of its write; the two start-up writes hold it around write_app_file. Nothing
// else is locked while it is held.
std::mutex& app_file_lock();

// The record at `file`; the default record when the file does not exist (nothing is created).
// No lock: the writer replaces the file whole, so a reader sees the old file or the new one.
Result<AppFile> read_app_json(const std::filesystem::path& file);

// Writes the whole record. The caller holds app_file_lock().
Result<void> write_app_file(const std::filesystem::path& file, const AppFile& record);

// One change of app.json: edits the record in memory and says whether it changed anything.
// It runs under the lock, so it must be quick; slow checks belong before the update.
using AppFileChange = std::function<bool(AppFile&)>;

// The locked read-change-write. A change that reports nothing changed skips the write. Returns
// the record as it now stands, or the first error; an unreadable file is never overwritten.
Result<AppFile> update_app_file(const std::filesystem::path& file, const AppFileChange& change);

// The consent switches of the app.json at `file`, read afresh at every call, so a switch turned
// off stops the next dial; an unreadable file is the read's error.
network::ConsentSettings consent_settings(std::filesystem::path file);

}  // namespace quarnel::instances
