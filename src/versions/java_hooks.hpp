#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"

// What installing and checking a version needs of the Java runtimes: the Java subsystem's own
// functions, behind one seam so that install tests can stand in for the runtime download.
namespace quarnel::versions {

struct JavaDefaultRow {
  std::uint32_t major = 0;
  std::string path;
};

struct JavaHooks {
  // The instance record; its `java` choice decides whether the managed runtime is needed.
  std::function<Result<instances::InstanceFile>(core::App&, const std::string& instance_id)>
      load_instance;
  // Settings' Java per major, or the reason they cannot be read.
  std::function<tl::expected<std::vector<JavaDefaultRow>, std::string>(core::App&)> read_defaults;
  // The executable a chosen path names, or why it is not usable.
  std::function<tl::expected<std::string, std::string>(const std::string& path)> normalize;
  // None when that Java runs and suits the major, else the reason it cannot.
  std::function<std::optional<std::string>(const std::string& path, std::uint32_t major)> probe;
  // Makes the component complete, emitting its own "jre" progress; the counter holds the bytes.
  std::function<Result<void>(core::App&, const std::string& version_id, const std::string& component,
                             std::atomic<std::uint64_t>& bytes)>
      install_runtime;
  // The error to report for a runtime that could not be installed.
  std::function<Error(Error, const std::string& component, std::uint32_t major, core::App&)>
      runtime_error;
  // Whether the managed component is complete and its launcher executable present.
  std::function<bool(core::App&, const std::string& component)> runtime_present;
};

JavaHooks java_hooks();
JavaHooks replace_java_hooks(JavaHooks hooks);

// Whether a completion marker's text names a complete runtime: its first two lines non-empty.
bool runtime_marker_valid(std::string_view text);

}  // namespace quarnel::versions
