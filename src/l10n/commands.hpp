#pragma once

#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/command.hpp"
#include "l10n/records.hpp"

namespace quarnel::l10n {

Result<InstanceCoverage> l10n_coverage(core::App& app, std::string instance_id, std::string lang);
Result<std::vector<KeyRow>> l10n_namespace_keys(core::App& app, std::string instance_id, std::string namespace_,
                                                std::string lang);
Result<SearchResult> l10n_search(core::App& app, std::string instance_id, std::string lang, std::string query);
Result<std::monostate> l10n_set_override(core::App& app, std::string namespace_, std::string lang, std::string key,
                                         std::string value, std::string source_en);
Result<std::vector<std::string>> l10n_overridden_namespaces(core::App& app, std::string lang);

// In registry order: the editor commands, then (after the apply, pre-fill and bundle commands)
// the namespace listing.
void register_l10n_commands(ipc::CommandRegistry& registry);
void register_l10n_listing_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::l10n
