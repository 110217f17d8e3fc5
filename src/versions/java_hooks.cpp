#include "versions/java_hooks.hpp"

#include <shared_mutex>

#include "instances/app_file.hpp"
#include "util/safe_id.hpp"
#include "versions/libraries.hpp"
#include "versions/progress.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

std::shared_mutex hooks_mutex;

fs::path runtime_dir(app::App& app, const std::string& component) {
  return app.data_root().jres_dir() / component;
}

bool marker_present(app::App& app, const std::string& component) {
  if (!util::is_safe_folder_name(component)) return false;
  std::string text;
  if (instances::read_file_bytes(runtime_dir(app, component) / ".installed", text)) return false;
  std::error_code ec;
  return runtime_marker_valid(text) && fs::exists(runtime_dir(app, component) / "bin" / "java", ec);
}

JavaHooks& hooks_slot() {
  static JavaHooks hooks{
      .load_instance = [](app::App& app, const std::string& id) -> Result<instances::InstanceFile> {
        auto dir = app.data_root().instance_dir(id);
        if (!dir) return error::fail(std::move(dir.error()));
        return instances::read_instance_json(*dir / "instance.json");
      },
      .read_defaults = [](app::App& app) -> tl::expected<std::vector<JavaDefaultRow>, std::string> {
        auto file = instances::read_app_json(app.data_root().app_file());
        if (!file) return tl::unexpected(error::error_display(file.error()));
        std::vector<JavaDefaultRow> rows;
        for (const auto& d : file->general.java_defaults) rows.push_back({d.major, d.path});
        return rows;
      },
      .normalize = [](const std::string& path) -> tl::expected<std::string, std::string> {
        std::string_view p = path;
        while (!p.empty() && std::isspace(static_cast<unsigned char>(p.front())))
          p.remove_prefix(1);
        while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.remove_suffix(1);
        if (p.empty()) return tl::unexpected(std::string("the path is empty"));
        if (p.size() > 1024) return tl::unexpected(std::string("the path is too long"));
        for (unsigned char c : p)
          if (c < 0x20) return tl::unexpected(std::string("the path holds control characters"));
        std::error_code ec;
        if (fs::is_directory(fs::path(p), ec)) return (fs::path(p) / "bin" / "java").string();
        return std::string(p);
      },
      .probe = [](const std::string&, std::uint32_t) -> std::optional<std::string> {
        return std::string("the Java check is not available");
      },
      .install_runtime = [](app::App& app, const std::string& version_id,
                            const std::string& component,
                            std::atomic<std::uint64_t>& bytes) -> Result<void> {
        if (marker_present(app, component)) {
          bytes = 0;
          emit_install_phase(app, version_id, InstallPhase::Jre, 1, 1);
          return {};
        }
        return error::fail(error::variants::Io{
            .path = "<jres_dir>", .details = "managed runtimes cannot be downloaded yet"});
      },
      .runtime_error = [](Error, const std::string& component, std::uint32_t major,
                          app::App&) -> Error {
        const auto host = host_platform();
        return error::variants::JreUnavailable{
            .component = component,
            .major = major,
            .stage = error::JreStage::GameRuntime,
            .reason = {error::JreUnavailableReason::UnsupportedPlatform{host.os, host.arch}}};
      },
      .runtime_present = marker_present,
  };
  return hooks;
}

}  // namespace

bool runtime_marker_valid(std::string_view text) {
  auto line = [&text]() {
    const std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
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
  std::swap(hooks_slot(), hooks);
  return hooks;
}

}  // namespace quarnel::versions
