#include "launcher_import/commands.hpp"

#include <variant>

#include "core/app.hpp"
#include "instances/store.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/discover.hpp"
#include "launcher_import/run.hpp"
#include "platform/shell.hpp"

namespace quarnel::launcher_import {

namespace {

Result<DiscoverResult> rorodozu_import_discover(core::App&) {
  DiscoverResult result = discover_foreign_instances();
  std::erase_if(result.instances, [](const ForeignInstance& f) { return !check_sendable(f); });
  return result;
}

Result<ForeignInstance> rorodozu_import_inspect_folder(std::string path) {
  auto found = inspect_foreign_folder(fs::path(path));
  if (!found) return error::fail(error::variants::ImportSourceUnrecognized{.path = path});
  if (auto sendable = check_sendable(*found); !sendable)
    return error::fail(std::move(sendable.error()));
  return std::move(*found);
}

Result<std::string> rorodozu_import_check_mc_version(core::App& app, std::string mc_version) {
  return check_import_mc_version(mc_version, app.data_root().versions_dir());
}

Result<RorodozuImportOutcome> rorodozu_import_run(
    core::App& app, ForeignInstance foreign, std::vector<ContentCategory> selected,
    std::string target_name, std::optional<std::string> mc_version_override,
    std::optional<LoaderKind> loader_override, std::optional<std::string> loader_version_override,
    ipc::Channel<ImportProgress> on_progress) {
  const ImportRequest request{std::move(foreign),     std::move(selected),
                              std::move(target_name), std::move(mc_version_override),
                              loader_override,        std::move(loader_version_override)};
  return import_pipeline_run(app.data_root(), request, [&](const ImportProgress& message) {
    try {
      on_progress.send(message);
    } catch (...) {  // a message that cannot be sent is dropped
    }
  });
}

Result<std::monostate> open_imported_source_folder(core::App& app, std::string instance_id) {
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  if (!record->imported_from) {
    return error::fail(error::variants::ImportNoProvenance{.id = instance_id});
  }
  const std::string source = record->imported_from->source_path;
  if (!is_folder_at(source))
    return error::fail(error::variants::ImportSourceMissing{.path = source});
  if (auto opened = platform::current_shell()->open_path(source); !opened) {
    return error::fail(platform::opener_error(source, opened.error()));
  }
  return std::monostate{};
}

}  // namespace

void register_import_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&rorodozu_import_discover>(
      "rorodozu_import_discover", ipc::Mode::Async, {"app"},
      " Instances of other launchers found in their usual folders, and the launchers found\n"
      " holding nothing to import."));
  registry.add(ipc::def_command<&rorodozu_import_inspect_folder>(
      "rorodozu_import_inspect_folder", ipc::Mode::Async, {"path"},
      " Reads one folder as another launcher's instance or as a plain game folder."));
  registry.add(ipc::def_command<&rorodozu_import_check_mc_version>(
      "rorodozu_import_check_mc_version", ipc::Mode::Async, {"app", "mc_version"},
      " The trimmed game version when the official list (or, offline, this machine) knows it."));
  registry.add(ipc::def_command<&rorodozu_import_run>(
      "rorodozu_import_run", ipc::Mode::Async,
      {"app", "foreign", "selected", "target_name", "mc_version_override", "loader_override",
       "loader_version_override", "on_progress"},
      " Creates an instance from another launcher's instance, copies the chosen content and\n"
      " records its mods. A failed import leaves no instance."));
  registry.add(ipc::def_command<&open_imported_source_folder>(
      "open_imported_source_folder", ipc::Mode::Async, {"app", "instance_id"},
      " Opens the folder an instance was imported from."));
}

}  // namespace quarnel::launcher_import
