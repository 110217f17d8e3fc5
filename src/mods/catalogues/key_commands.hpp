#pragma once

#include <string>
#include <variant>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/catalogues/key_status.hpp"

// The commands that set, clear and report the user's CurseForge key.
namespace quarnel::mods {

// Checks the key with CurseForge, stores it exactly as typed, then lets enrichment try the
// unidentified mods of every instance again.
Result<std::monostate> mods_set_curseforge_key(core::App& app, std::string key);
Result<std::monostate> mods_clear_curseforge_key();
Result<KeyStatus> mods_get_curseforge_key_status();

// The step after a new key: rows without a source that enrichment already tried are marked as
// untried, each instance's file under its registry lock. Failures are only logged.
void reset_enrichment_flags(const data_root::DataRoot& root);

void register_curseforge_key_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
