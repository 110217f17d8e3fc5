#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "core/app.hpp"
#include "error/error.hpp"
#include "process/repair_flag.hpp"
#include "verify/records.hpp"

namespace quarnel::verify {

// At most one file repair in the whole program (this and the log-diagnosis repair action).
using process::repair_in_progress;

// The instance's launch version id: InstanceNotFound, the record's read error or
// NoVersionSelected.
Result<std::string> load_instance_by_id(core::App& app, const std::string& instance_id);

// Stores the report's summary in the instance's record.
Result<void> persist_integrity(core::App& app, const std::string& instance_id,
                               const VerifyReport& report);

// Where a client or libraries problem's file lives; refused when its path would leave the folder.
Result<std::filesystem::path> problem_artifact_path(core::App& app, const ProblemArtifact& problem);

Result<VerifyReport> verify_instance(core::App& app, std::string instance_id);
Result<VerifyReport> repair_instance(core::App& app, std::string instance_id);

}  // namespace quarnel::verify
