/*
 * Binds the update and changelog functions to named ipc commands. Two registration functions fill
 * a registry with each command's name, mode, argument names and description, and the handlers do
 * their work only when called. update_check and changelog_mark_seen are defined here as thin
 * adapters, while the install and skip handlers are only registered.
 */
#include "update/commands.hpp"

#include "instances/settings/app_file.hpp"
#include "quarnel/build_config.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/skip.hpp"

namespace quarnel::update {

namespace {

// Supplies the build's version, and gives def_command a single function to point at, as
// check_for_update itself is overloaded.
Result<UpdateInfo> update_check() { return check_for_update(build::kVersion); }

Result<std::monostate> changelog_mark_seen(core::App& app, std::string version) {
  auto updated = instances::update_app_file(app.data_root().app_file(),
                                            [&](instances::AppFile& file) {
                                              // The lambda changes only this field of the record
                                              // it is given. Any string is stored as it comes; it
                                              // is not parsed as a version.
                                              file.changelog_seen_version = version;
                                              return true;
                                            });
  if (!updated) return error::fail(std::move(updated.error()));
  // The command has no result beyond success, and monostate stands for that.
  return std::monostate{};
}

}  // namespace

// Argument names are given as strings apart from the handlers' signatures, so a changed parameter
// list needs its entry here changed as well.
void register_update_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&update_check>(
      "update_check", ipc::Mode::Async,
      " Reads the release feed and says whether a newer release exists, with the files an\n"
      " in-app install needs when it does."));
  registry.add(ipc::def_command<&update_install>(
      "update_install", ipc::Mode::Async, {"app"},
      " Installs the newer release: downloads, verifies by SHA-256 and Sigstore bundle,\n"
      " switches the install prefix to it and ends this copy after starting the new one.\n"
      " Null when already up to date; reports \"update-install-phase\" as it goes."));
  registry.add(ipc::def_command<&update_dismiss>(
      "update_dismiss", ipc::Mode::Async, {"app", "version"},
      " Skips `version`: stores it and answers the skip as it now stands (null when it is not\n"
      " newer than the running version)."));
  registry.add(ipc::def_command<&update_clear_dismissed>(
      "update_clear_dismissed", ipc::Mode::Async, {"app"},
      " Forgets the skipped version; answers null."));
  registry.add(ipc::def_command<&update_skipped_version>(
      "update_skipped_version", ipc::Mode::Async, {"app"},
      " The skipped version while it is newer than the running one, else null."));
}

// Kept apart from the update commands, so a caller can register either group without the other.
void register_changelog_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&changelog_mark_seen>(
      "changelog_mark_seen", ipc::Mode::Async, {"app", "version"},
      " Remembers that the changelog of `version` has been shown."));
}

}  // namespace quarnel::update
