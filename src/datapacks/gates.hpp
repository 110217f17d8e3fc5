#pragma once

#include <string_view>

#include "datapacks/records.hpp"
#include "instances/instance_file.hpp"
#include "process/instance_claims.hpp"

namespace quarnel::core {
class App;
}

// What every datapack writer checks first.
namespace quarnel::datapacks {

// Refuses a running, starting or maintained instance, then holds the shared claim so a clone or a
// migration cannot take the instance while the writer works.
Result<process::SharedWriteClaim> begin_write(std::string_view instance_id);

// The instance record, or DatapacksUnsupportedVersion for a game version before 1.13.
Result<instances::InstanceFile> require_datapack_support(core::App& app, std::string_view instance_id);

}  // namespace quarnel::datapacks
