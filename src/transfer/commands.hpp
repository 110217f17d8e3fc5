#pragma once

#include <string>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "transfer/engine.hpp"

// The mod-data copy between two instances, under both instances' claims.
namespace quarnel::transfer {

Result<TransferOutcome> transfer_mod_data_body(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id,
                                               const TransferSelection& selection,
                                               OnConflict on_conflict, const TransferEnv& env,
                                               const TransferProgressFn& progress);

Result<TransferOutcome> transfer_mod_data(core::App& app, std::string source_id,
                                          std::string target_id, TransferSelection selection,
                                          OnConflict on_conflict,
                                          ipc::Channel<TransferProgress> on_progress);

// The file-system context the command hands the engine: a rename that replaces nothing, the
// Trash, and the 1 GiB limit for sending replaced files there.
TransferEnv default_transfer_env();

void register_transfer_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::transfer
