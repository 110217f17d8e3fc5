#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "instances/java_choice.hpp"
#include "instances/settings/settings.hpp"
#include "ipc/dispatcher.hpp"
#include "java/detect.hpp"
#include "java/report.hpp"
#include "java/version_need.hpp"

// The Java commands: Settings' per-major defaults, the picker, and an instance's Java.
namespace quarnel::java {

struct JavaDefaultSaved {
  instances::GeneralSettings settings;
  std::optional<java::JavaReport> report;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::java", "JavaDefaultSaved",
      " What `set_java_default` saved: the settings as persisted, and the probe's\n"
      " report for the row's Java (`None` when the row was removed)."};
  static constexpr auto kFields = std::tuple(ipc::field("settings", &JavaDefaultSaved::settings),
                                             ipc::field("report", &JavaDefaultSaved::report));
};

struct JavaSaved {
  instances::InstanceWithStatus instance;
  std::optional<java::JavaReport> report;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::java", "JavaSaved"};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance", &JavaSaved::instance),
                 ipc::field("report", &JavaSaved::report)
                     .doc(" The probe's report for a custom Java; `None` for Quarnel's runtime."));
};

Result<JavaSaved> set_instance_java(core::App& app, std::string id,
                                    std::optional<instances::JavaChoice> choice);
Result<std::optional<std::uint32_t>> instance_java_requirement(core::App& app, std::string id);
Result<std::vector<java::DetectedJava>> java_detect(core::App& app, bool refresh);
Result<java::JavaReport> java_check(std::string path, std::optional<std::uint32_t> required_major);
Result<std::vector<std::uint32_t>> java_required_majors(core::App& app);
Result<JavaDefaultSaved> set_java_default(core::App& app, std::uint32_t major,
                                          std::optional<std::string> path);

// The needed Java of an instance's installed version; none while it is not installed.
Result<std::optional<JavaNeed>> instance_need(const data_root::DataRoot& root, std::string_view id);

// Settings rows after saving `row` (or removing, with none) for `major`: other majors kept,
// then sorted by major with a stable sort.
std::vector<instances::JavaDefault> replace_java_default_row(
    const std::vector<instances::JavaDefault>& rows, std::uint32_t major,
    const std::optional<instances::JavaDefault>& row);

// Where detection looks; tests replace it. Returns the previous one.
std::optional<java::DetectEnvironment> set_detect_environment(
    std::optional<java::DetectEnvironment> env);

void register_java_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::java
