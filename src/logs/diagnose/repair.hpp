#pragma once

#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "logs/repair_choice.hpp"
#include "mods/repair/services.hpp"

// Carries out the repair the user confirmed on a crash card, then marks the diagnosed log as
// handled. At most one repair runs in the whole program, never while a game runs.
namespace quarnel::logs {

Result<void> execute_repair_for(core::App& app, std::string_view instance_id, const RepairChoice& choice,
                                const mods::repair::RepairServices& services = {});

Result<instances::InstanceWithStatus> write_instance_handled_log_sig(const data_root::DataRoot& root,
                                                                     std::string_view instance_id,
                                                                     const std::string& signature);

}  // namespace quarnel::logs
