#include "instances/clone/clone_commands.hpp"

#include "data_root/folders/write_guard.hpp"
#include "instances/content/content_survey.hpp"
#include "instances/store.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

Result<fs::path> game_dir_of(const data_root::DataRoot& root, std::string_view id) {
  auto record = load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = root.instance_dir(id);
  if (!dir) return error::fail(v::Io{.path = "<minecraft_dir>", .details = dir.error().message()});
  return *dir / ".minecraft";
}

Result<std::vector<ContentEntry>> clone_instance_scan(core::App& app, std::string id) {
  auto game = game_dir_of(app.data_root(), id);
  if (!game) return error::fail(std::move(game.error()));
  return survey_content(*game);
}

Result<ModDataSummary> mod_data_scan(core::App& app, std::string id) {
  auto game = game_dir_of(app.data_root(), id);
  if (!game) return error::fail(std::move(game.error()));
  return summarize_mod_data(*game);
}

Result<InstanceWithStatus> clone_instance(core::App& app, std::string source_id,
                                          std::string new_name, CloneOptions options,
                                          ipc::Channel<CloneProgress> on_progress) {
  return clone_instance_body(app.data_root(), source_id, new_name, options,
                             [&](const CloneProgress& p) { on_progress.send(p); });
}

void register_clone_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&clone_instance>(
      "clone_instance", ipc::Mode::Async, {"app", "source_id", "new_name", "options", "on_progress"},
      " Makes a new instance from an existing one with the chosen content. The source cannot be\n"
      " launched meanwhile; the clone does not become the active instance."));
  registry.add(ipc::def_command<&clone_instance_scan>(
      "clone_instance_scan", ipc::Mode::Async, {"app", "id"},
      " The content categories the instance holds, for the clone dialog's options."));
}

}  // namespace quarnel::instances
