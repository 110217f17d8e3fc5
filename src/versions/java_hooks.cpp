/*
 * Connects version installation to the Java subsystem through a replaceable set of functions. One
 * process-wide JavaHooks value holds them: java_hooks copies it under a shared lock, and
 * replace_java_hooks swaps it under an exclusive one. Callers run the functions from their own
 * copy with no lock held, so a slow download does not block a swap, and a swap does not alter a
 * copy already taken. The default functions mostly translate the Java modules' variant results
 * into expected or optional values.
 */
#include "versions/java_hooks.hpp"

#include <shared_mutex>

#include "java/defaults.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "jre/failure.hpp"
#include "jre/install.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "versions/libraries.hpp"
#include "versions/progress.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

// hooks_slot takes no lock itself, so whoever touches its result must hold this one.
std::shared_mutex hooks_mutex;

// The name is checked before it becomes part of a path. After that the marker must be readable and
// valid and the executable must exist; failing any step counts as not present.
bool marker_present(core::App& app, const std::string& component) {
  if (!util::is_safe_folder_name(component)) return false;
  std::string text;
  // A truthy result here means the read failed.
  if (util::read_file_bytes(jre::managed_runtime_marker_path(app.data_root(), component), text))
    return false;
  // With an error code, a file system failure reads as false and does not throw.
  std::error_code ec;
  return runtime_marker_valid(text) &&
         fs::exists(jre::managed_java_path(app.data_root(), component), ec);
}

// Built on first use, so it does not depend on the order in which static objects are initialized.
JavaHooks& hooks_slot() {
  static JavaHooks hooks{
      .load_instance = [](core::App& app, const std::string& id) -> Result<instances::InstanceFile> {
        auto dir = app.data_root().instance_dir(id);
        if (!dir) return error::fail(std::move(dir.error()));
        return instances::read_instance_json(*dir / "instance.json");
      },
      .read_defaults = [](core::App& app) -> tl::expected<std::vector<JavaDefaultRow>, std::string> {
        auto read = java::read_java_defaults(app.data_root());
        if (auto* failure = std::get_if<std::string>(&read)) return tl::unexpected(*failure);
        std::vector<JavaDefaultRow> rows;
        for (const auto& d : std::get<0>(read)) rows.push_back({d.major, d.path});
        return rows;
      },
      .normalize = [](const std::string& path) -> tl::expected<std::string, std::string> {
        auto normalized = java::normalize_java_path(path);
        // The reason travels as JSON text because the hook's error type is a plain string.
        if (auto* reason = std::get_if<java::JavaUnusableReason>(&normalized))
          return tl::unexpected(ipc::to_wire(*reason).dump());
        return std::get<fs::path>(normalized).string();
      },
      .probe = [](const std::string& path, std::uint32_t major) -> std::optional<std::string> {
        auto outcome = java::probe_java(path, major);
        if (auto* reason = std::get_if<java::JavaUnusableReason>(&outcome))
          return ipc::to_wire(*reason).dump();
        return std::nullopt;
      },
      .install_runtime = [](core::App& app, const std::string& version_id,
                            const std::string& component,
                            std::atomic<std::uint64_t>& bytes) -> Result<void> {
        // Lives on this stack frame and points at the caller's counter, so both must last until
        // the install call returns.
        const jre::RuntimeProgress progress{version_id, &bytes};
        return jre::install_managed_runtime(app.data_root(), app.events(), component, &progress);
      },
      .runtime_error = [](Error error, const std::string& component, std::uint32_t major,
                          core::App& app) -> Error {
        return jre::classify_runtime_failure(std::move(error), component, major,
                                             error::JreStage::GameRuntime, app.data_root());
      },
      .runtime_present = marker_present,
  };
  return hooks;
}

}  // namespace

// Each line is trimmed before it is judged: "a\r\nb" passes, while "a\n  \nb" fails because its
// second line is blank, whatever follows.
bool runtime_marker_valid(std::string_view text) {
  auto line = [&text]() {
    const std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    // Without a newline the rest becomes empty, so a one-line marker yields an empty second line
    // and is refused.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (l.ends_with('\r')) l.remove_suffix(1);
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
    return l;
  };
  const auto first = line();
  const auto second = line();
  return !first.empty() && !second.empty();
}

JavaHooks java_hooks() {
  std::shared_lock lock(hooks_mutex);
  return hooks_slot();
}

JavaHooks replace_java_hooks(JavaHooks hooks) {
  std::unique_lock lock(hooks_mutex);
  // After the swap the parameter holds the former hooks, which go back to the caller for a later
  // restore.
  std::swap(hooks_slot(), hooks);
  return hooks;
}

}  // namespace quarnel::versions
