/*
 * Declares the translation commands and the two functions that register them. Every command takes
 * the App first and its other arguments by value, and returns a Result that holds either the
 * answer or a typed error. Commands with nothing to report answer with std::monostate. An editing
 * session typically goes from coverage to the keys of one namespace, then to overrides, and
 * finally to an apply that puts them into the game folder.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "l10n/records.hpp"
#include "l10n/share.hpp"
#include "l10n/targets.hpp"

namespace quarnel::l10n {

Result<InstanceCoverage> l10n_coverage(core::App& app, std::string instance_id, std::string lang);
Result<std::vector<KeyRow>> l10n_namespace_keys(core::App& app, std::string instance_id, std::string namespace_,
                                                std::string lang);
Result<SearchResult> l10n_search(core::App& app, std::string instance_id, std::string lang, std::string query);
// An empty value removes the override, and source_en is then not looked at.
Result<std::monostate> l10n_set_override(core::App& app, std::string namespace_, std::string lang, std::string key,
                                         std::string value, std::string source_en);
Result<bool> l10n_apply(core::App& app, std::string instance_id, std::string lang);
// Counts the entries removed from the store; 0 is a success too, and the pack is still rebuilt.
Result<std::uint32_t> l10n_revert_machine(core::App& app, std::string instance_id, std::string lang,
                                          std::string namespace_);
Result<std::vector<ApplyTarget>> l10n_apply_targets(core::App& app, std::string lang);
Result<std::monostate> l10n_export(core::App& app, std::string mc_version, std::string lang,
                                   std::vector<std::string> namespaces, std::string note, std::string dest_path);
Result<BundleSummary> l10n_inspect_bundle(core::App& app, std::string path);
Result<ImportResult> l10n_import_bundle(core::App& app, std::string path, ConflictPolicy policy);
Result<std::vector<std::string>> l10n_overridden_namespaces(core::App& app, std::string lang);

// In registry order: the editor commands and the apply, then (after the pre-fill's) the revert,
// apply targets, bundles and the namespace listing.
void register_l10n_commands(ipc::CommandRegistry& registry);
void register_l10n_pack_and_share_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::l10n
