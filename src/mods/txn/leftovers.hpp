#pragma once

#include <cstdint>
#include <filesystem>

#include "mods/txn/txn.hpp"

// Start-up: what an exit cut off of the mod changes that run outside a content transaction.
namespace quarnel::mods::txn {

// Instances a pack import was still making, removed with their reserved folders.
void sweep_unfinished_instances(const std::filesystem::path& instances_dir, std::uint64_t cutoff_ms);

// One instance: a half-done uninstall put back, the store's temporaries of an earlier run
// removed from the mods folder (when `leftovers` is Swept), and the registry brought in line
// with the jars there.
void settle_mod_leftovers(const std::filesystem::path& instance_dir,
                          Leftovers leftovers = Leftovers::Swept);

}  // namespace quarnel::mods::txn
