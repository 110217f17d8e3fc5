#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"

namespace quarnel::mods::modpack {

// The CurseForge file ids of the entries at `positions`, in order: each `version_id` read as an
// unsigned decimal; one that does not read gives no id.
std::vector<std::uint64_t> curseforge_file_ids(std::span<const ModpackFile> files,
                                               std::span<const std::size_t> positions);

// Completes the summary's CurseForge-hosted files (source curseforge, empty url) with their
// download address and SHA-1 from one bulk lookup. A file that cannot be fetched that way moves
// to `unresolvable`, with its project's CurseForge page for the user: `host_not_allowed` without
// a key or when the lookup fails (its error is dropped), `distribution_disabled` when CurseForge
// gives no address, `missing_checksum` when no SHA-1 is known from either side. Never fails; no
// request at all when the summary has no such files.
void resolve_curseforge_files(ModpackSummary& summary, const ModpackEndpoints& endpoints,
                              const std::optional<std::string>& key);

}  // namespace quarnel::mods::modpack
