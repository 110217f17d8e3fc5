#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/identity/mod_identity.hpp"

// Human names for the bare mod ids that installed jars declare as dependencies.
namespace quarnel::mods {

// ASCII letters (lower-cased) and digits only.
std::string compact_form(std::string_view text);
bool strict_name_match(std::string_view dep_id, const std::optional<std::string>& slug,
                       std::string_view name);

// The project among the dependent build's own links that the id names, by the strict test; none
// on any failure. The summary file and lifetime are given by the caller.
std::optional<std::pair<std::string, DepProjectKey>> resolve_dep_project(
    const std::optional<std::filesystem::path>& summary_file, std::optional<std::uint32_t> ttl_days,
    const InstalledMod& dependent, const std::string& dep_id, const std::string& mc_version,
    instances::LoaderKind loader);

// The command's answer over already listed rows.
std::vector<DepNameResolved> resolve_dep_names(const std::optional<std::filesystem::path>& summary_file,
                                               std::optional<std::uint32_t> ttl_days,
                                               const std::vector<InstalledMod>& rows,
                                               const std::vector<DepNameQuery>& queries,
                                               const std::string& mc_version,
                                               instances::LoaderKind loader);

}  // namespace quarnel::mods
