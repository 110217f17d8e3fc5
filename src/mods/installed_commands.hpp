#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/installed_mod.hpp"

// The commands of an instance's installed mods list.
namespace quarnel::mods {

struct PackOriginSummary {
  std::string project_name;
  std::vector<std::string> mod_shas;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::mods", "PackOriginSummary",
      " What the installed list needs of an instance's modpack: its name and the SHA-1s of the\n"
      " mods that came with it, lower-cased."};
  static constexpr auto kFields =
      std::tuple(ipc::field("project_name", &PackOriginSummary::project_name),
                 ipc::field("mod_shas", &PackOriginSummary::mod_shas));
};

// Copies cached catalogue titles into rows that have a catalogue identity; never the network.
Result<void> backfill_display_names(const std::filesystem::path& summaries_file,
                                    const std::filesystem::path& instance_dir);

Result<std::vector<InstalledMod>> mods_list_installed(app::App& app, std::string instance_id);
Result<std::optional<PackOriginSummary>> mods_pack_origin_summary(app::App& app,
                                                                   std::string instance_id);
Result<std::monostate> mods_reveal_file(app::App& app, std::string instance_id, std::string sha1);
Result<std::monostate> mods_enable(app::App& app, std::string instance_id, std::string sha1);
Result<std::monostate> mods_disable(app::App& app, std::string instance_id, std::string sha1);

// `mods_reveal_file` sits with the instance folder commands in the command table.
void register_reveal_command(ipc::CommandRegistry& registry);
void register_installed_commands(ipc::CommandRegistry& registry);
// `mods_pack_origin_summary`: after the migration commands in the command table.
void register_pack_origin_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
