#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "logs/annotate_side.hpp"
#include "logs/diagnose/annotate.hpp"
#include "logs/diagnose/engine.hpp"
#include "logs/diagnose/server.hpp"
#include "logs/files.hpp"
#include "logs/repair_choice.hpp"
#include "logs/retention.hpp"
#include "mods/repair/plan_builder.hpp"
#include "mods/repair/repair_plan.hpp"

// The log commands: listing, reading, deleting and pruning an instance's logs, diagnosis and
// repair, annotation, sharing, and a server's diagnosis.
namespace quarnel::logs {

Result<std::vector<LogFileMeta>> list_log_files(core::App& app, std::string instance_id);
Result<std::string> read_log_file(core::App& app, std::string path, double max_bytes);
Result<std::optional<CrashReport>> latest_crash(core::App& app, std::string instance_id);
Result<std::optional<Diagnosis>> diagnose_log(core::App& app, std::string instance_id, std::string path);
Result<LatestDiagnosis> diagnose_latest(core::App& app, std::string instance_id);
Result<AnnotateResult> annotate_log_file(core::App& app, std::string path, double max_bytes,
                                         AnnotateSide side);
Result<AnnotateResult> annotate_log_text(std::string text, AnnotateSide side);
Result<std::optional<mods::repair::RepairPlan>> build_repair_plan(core::App& app, std::string instance_id,
                                                                  std::string path);
Result<std::monostate> execute_repair(core::App& app, std::string instance_id, RepairChoice choice);
Result<std::string> share_log_to_mclogs(std::string content);
Result<std::monostate> open_log_folder(core::App& app, std::string path);
Result<std::monostate> delete_log_file(core::App& app, std::string path);
Result<CleanupResult> clear_old_logs_command(core::App& app, std::string instance_id);
Result<CleanupResult> apply_log_retention(core::App& app, std::string instance_id);
Result<ServerDiagnosis> server_diagnose(core::App& app, std::string id);

// What a repair plan needs from the log text.
mods::repair::LogFacts log_facts(std::string_view text);

// list_log_files .. share_log_to_mclogs, in the registry's order.
void register_log_commands(ipc::CommandRegistry& registry);
// open_log_folder, delete_log_file, clear_old_logs, apply_log_retention.
void register_log_folder_commands(ipc::CommandRegistry& registry);
// server_diagnose, registered among the server commands.
void register_server_diagnose_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::logs
