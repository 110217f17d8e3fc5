#pragma once

#include <string>

#include "core/app.hpp"
#include "error/error.hpp"
#include "forge/build_list.hpp"
#include "versions/version_json.hpp"

// A Forge or NeoForge build installed from its verified installer, of any generation; the
// version record it answers is what the version installer merges and writes.
namespace quarnel::forge {

Result<versions::VersionDetails> install_forge(core::App& app, ForgeFlavor flavor,
                                               const std::string& mc, const std::string& fv);

// Fills the version installer's Forge hooks with this subsystem; called once at start-up.
void install_forge_hooks();

}  // namespace quarnel::forge
