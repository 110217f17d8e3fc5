/*
 * Stores, clears and reads back the release version a user dismissed, and decides whether that
 * choice still counts. Edits go through a callback handed to instances::update_app_file.
 * Dismissing and reading both answer through effective_skip, so a version can remain in the file
 * while the caller is told there is none.
 */
#include "update/skip.hpp"

#include "instances/settings/app_file.hpp"
#include "quarnel/build_config.hpp"
#include "update/check.hpp"

namespace quarnel::update {

std::optional<std::string> effective_skip(const std::optional<std::string>& stored,
                                          std::string_view running) {
  if (!stored) return std::nullopt;
  const auto skipped = parse_release_version(*stored);
  const auto current = parse_release_version(running);
  // Both parses are tested before the comparison because it dereferences them. Text that does not
  // parse, on either side, counts as no skip and not as an error.
  if (!skipped || !current || !is_newer_release(*skipped, *current)) return std::nullopt;
  return stored;
}

Result<std::optional<std::string>> update_dismiss(core::App& app, std::string version) {
  auto updated = instances::update_app_file(app.data_root().app_file(),
                                            [&](instances::AppFile& file) {
                                              // Copied, not moved, because `version` is needed
                                              // again below. It is stored unjudged, so text that
                                              // does not parse is written too, and the answer is
                                              // then none.
                                              file.update_dismissed_version = version;
                                              return true;
                                            });
  if (!updated) return error::fail(std::move(updated.error()));
  return effective_skip(version, build::kVersion);
}

Result<std::optional<std::string>> update_clear_dismissed(core::App& app) {
  auto updated = instances::update_app_file(app.data_root().app_file(),
                                            [](instances::AppFile& file) {
                                              // With nothing stored the callback reports false and
                                              // leaves the record untouched.
                                              if (!file.update_dismissed_version) return false;
                                              file.update_dismissed_version.reset();
                                              return true;
                                            });
  if (!updated) return error::fail(std::move(updated.error()));
  return std::optional<std::string>();
}

Result<std::optional<std::string>> update_skipped_version(core::App& app) {
  auto file = instances::read_app_json(app.data_root().app_file());
  if (!file) return error::fail(std::move(file.error()));
  return effective_skip(file->update_dismissed_version, build::kVersion);
}

}  // namespace quarnel::update
