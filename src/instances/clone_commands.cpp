#include "instances/clone_commands.hpp"

#include "data_root/write_guard.hpp"
#include "instances/content_survey.hpp"
#include "instances/store.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The game folder of an instance whose record reads.
Result<fs::path> game_dir_of(const data_root::DataRoot& root, std::string_view id) {
  auto record = load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = root.instance_dir(id);
  if (!dir) return error::fail(v::Io{.path = "<minecraft_dir>", .details = dir.error().message()});
  return *dir / ".minecraft";
}

}  // namespace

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

Result<transfer::TransferPreview> transfer_scan(core::App& app, std::string source_id,
                                                std::string target_id) {
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  if (source_id == target_id) return error::fail(v::TransferInvalidSelection{.name = source_id});
  if (auto r = load_instance_file(root, source_id); !r) return error::fail(std::move(r.error()));
  if (auto r = load_instance_file(root, target_id); !r) return error::fail(std::move(r.error()));
  auto source = game_dir_of(root, source_id);
  if (!source) return error::fail(std::move(source.error()));
  auto target = game_dir_of(root, target_id);
  if (!target) return error::fail(std::move(target.error()));
  std::optional<double> free_mb;
  if (auto free = transfer::volume_free_mb(*target)) free_mb = static_cast<double>(*free);
  auto preview = transfer::build_transfer_preview(*source, *target, free_mb);
  if (!preview) return error::fail(error::io_error(source->string(), preview.error()));
  return std::move(*preview);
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
