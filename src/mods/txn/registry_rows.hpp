#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.hpp"
#include "mods/installed_mod.hpp"

// The two registry changes a transaction and its undo make, each one locked read-change-write.
namespace quarnel::mods::txn {

// Drops every row with this SHA-1 (ASCII case ignored).
Result<void> remove_installed(const std::filesystem::path& instance, std::string_view sha1);
// Replaces the row with the same SHA-1, or appends it.
Result<void> upsert_installed(const std::filesystem::path& instance, const InstalledMod& row);

}  // namespace quarnel::mods::txn
