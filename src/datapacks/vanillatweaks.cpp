/*
 * Has VanillaTweaks build the chosen packs and installs them into an instance's library. The
 * install command claims the instance, works out the release line from its game version, downloads
 * the packs and installs them one by one. Each file name is matched against the selection to give
 * the pack a provenance. A failed download ends the command with an error, while a pack that fails
 * to install is a row in the report.
 */
#include "datapacks/vanillatweaks.hpp"

#include "core/app.hpp"
#include "datapacks/gates.hpp"
#include "instances/store.hpp"
#include "ipc/command.hpp"
#include "network/throttle.hpp"
#include "util/ascii.hpp"

namespace quarnel::datapacks {

namespace v = error::variants;
namespace vt = mods::vanillatweaks;

static_assert(vt::kBundleEntryCap == kDatapackCap, "a bundle entry is held to the library's pack cap");

// Splits the file name at its last " v" and looks the name up in the selection, ignoring ASCII
// case. With "Some Pack v1.2.zip" and "some pack" picked in the category "survival", the project
// id is "survival/Some Pack" and the version "1.2". No " v", or a name that was not picked, gives
// no identity.
std::optional<PackProvenance> vt_pack_identity(std::string_view filename, const vt::VtSelection& selection) {
  std::string_view stem = filename;
  if (stem.ends_with(".zip")) stem.remove_suffix(4);
  const auto mark = stem.rfind(" v");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view name = stem.substr(0, mark);
  const std::string version(stem.substr(mark + 2));
  for (const auto& [category, names] : selection) {
    for (const auto& picked : names) {
      if (!util::ascii_iequals(picked, name)) continue;
      return PackProvenance{.project_id = category + "/" + std::string(name),
                            .version_id = version,
                            .version_number = version,
                            .source = mods::ModSource::VanillaTweaks};
    }
  }
  return std::nullopt;
}

// One pack's failure does not stop the rest: the report has one outcome per file, in the order
// given.
VtInstallReport install_pack_files(const std::filesystem::path& instance, std::vector<vt::VtPackFile> files,
                                   const vt::VtSelection& selection) {
  VtInstallReport report;
  for (auto& file : files) {
    // Only the bytes are moved out; the file name is still needed if the install fails.
    auto installed = install_named_at(instance, file.filename, std::move(file.bytes),
                                      vt_pack_identity(file.filename, selection));
    if (installed) {
      report.outcomes.push_back({.filename = installed->pack.filename, .name = installed->pack.name,
                                 .installed = true, .error = std::nullopt,
                                 .refreshed = std::move(installed->refreshed)});
    } else {
      // There is no installed pack to take a name from, so the file name stands in for it.
      report.outcomes.push_back({.filename = file.filename, .name = file.filename, .installed = false,
                                 .error = std::move(installed.error()), .refreshed = {}});
    }
  }
  return report;
}

Result<VtInstallReport> vt_install_to_instance(core::App& app, std::string instance_id, vt::VtSelection selection) {
  // Claimed before the record is read and held until the packs are installed.
  auto claim = begin_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto record = instances::load_instance_file(app.data_root(), instance_id);
  if (!record) return error::fail(std::move(record.error()));
  auto family = vt::version_prefix_key(record->mc_version);
  if (!family) return error::fail(v::VanillaTweaksUnavailable{.mc_version = record->mc_version});
  // The player is waiting on this build: its requests go ahead of background traffic.
  auto files = network::run_in_foreground([&] { return vt::vt_build_and_download(vt::VtClient{}, *family, selection); });
  if (!files) return error::fail(std::move(files.error()));
  return install_pack_files(*dir, std::move(*files), selection);
}

void register_vanillatweaks_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods::vanillatweaks::vt_catalogue>(
      "vt_catalogue", ipc::Mode::Async, {"mcVersion"},
      " The VanillaTweaks packs of the game version's release line, exactly as the service lists\n"
      " them; `vanilla_tweaks_unavailable` when it publishes none for that line."));
  // The argument names follow the order of the function's parameters, so the two must be changed
  // together.
  registry.add(ipc::def_command<&vt_install_to_instance>(
      "vt_install_to_instance", ipc::Mode::Async, {"app", "instanceId", "selection"},
      " Has VanillaTweaks build `selection` (pairs of a category and the pack names chosen in it)\n"
      " and installs every pack into the instance's library; the world picker places them next."));
}

}  // namespace quarnel::datapacks
