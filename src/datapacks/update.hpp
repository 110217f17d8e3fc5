#pragma once

#include <filesystem>
#include <string>

#include "datapacks/records.hpp"
#include "mods/catalogues/mod_version.hpp"

namespace quarnel::core {
class App;
}

// Applying one update the check offered. No rollback: under the same name the library file is
// replaced and the worlds that held it refreshed; under a new name the worlds move one by one
// and the old copy goes only once every world has moved, so a re-run finishes the job.
namespace quarnel::datapacks {

// The update of one library pack to `target`, whose bytes are already fetched.
Result<DatapackUpdateOutcome> update_at(const std::filesystem::path& instance, std::string_view old_name,
                                        std::string_view new_name, std::string bytes,
                                        const mods::ModVersion& target);

Result<DatapackUpdateOutcome> datapacks_update_one(core::App& app, std::string instance_id, std::string old_filename,
                                                   mods::ModVersion target);

}  // namespace quarnel::datapacks
