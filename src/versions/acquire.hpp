#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"
#include "versions/ids.hpp"
#include "versions/version_json.hpp"

// Obtaining a version's JSON: the stored file when it reads, else the publisher's document or
// the loader's profile merged over its game version, stored flat under <versions>/<id>/<id>.json.
namespace quarnel::versions {

inline constexpr std::uint32_t kMaxParentDepth = 4;

Result<VersionDetails> install_version_json(core::App& app, const std::string& id,
                                            std::uint32_t depth);
Result<VersionDetails> install_version_json_boxed(core::App& app, const std::string& id);

// Writes `bytes` to a temporary sibling of its own and renames it over `target`.
Result<void> write_version_json(const std::filesystem::path& target, std::string_view bytes);

// The child's record over its parent's: libraries merged by key, arguments concatenated.
VersionDetails merge_version_details(VersionDetails child, VersionDetails parent);

// The key under which two libraries replace each other in a merge.
std::string library_merge_key(const Library& library);

bool same_group_artifact(std::string_view a, std::string_view b);

Result<VersionDetails> fetch_loader_profile(LoaderFamily family, const std::string& mc_version,
                                            const std::string& loader_version);

Result<VersionDetails> add_mappings_libraries(VersionDetails profile, const std::string& mc_version,
                                              const std::string& loader_version);

}  // namespace quarnel::versions
