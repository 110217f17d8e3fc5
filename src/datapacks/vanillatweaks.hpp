#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "datapacks/library.hpp"
#include "datapacks/records.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/vanillatweaks/build.hpp"

namespace quarnel::core {
class App;
}

// A VanillaTweaks selection built by the service and installed pack by pack into an instance's
// library; one bad pack never costs the rest.
namespace quarnel::datapacks {

struct VtInstallOutcome {
  std::string filename;
  std::string name;
  bool installed = false;
  std::optional<error::Error> error;
  std::vector<WorldMigration> refreshed;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtInstallOutcome",
                                         " What happened to one pack file of a VanillaTweaks bundle."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &VtInstallOutcome::filename)
          .doc(" The installed row's file name; the bundle's name when the install failed."),
      ipc::field("name", &VtInstallOutcome::name)
          .doc(" The installed row's display name; the file name when the install failed."),
      ipc::field("installed", &VtInstallOutcome::installed),
      ipc::field("error", &VtInstallOutcome::error).doc(" The error that stopped this pack, worded by the page in its language."),
      ipc::field("refreshed", &VtInstallOutcome::refreshed)
          .doc(" The same-name refresh of worlds that already held a file of this name."));
};

struct VtInstallReport {
  std::vector<VtInstallOutcome> outcomes;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtInstallReport",
                                         " One outcome per pack file, in bundle order."};
  static constexpr auto kFields = std::tuple(ipc::field("outcomes", &VtInstallReport::outcomes));
};

// The VanillaTweaks identity of a built file "<name> v<version>.zip" whose name the selection
// holds (letter case aside): category "/" name as the file spells it, and the version.
std::optional<PackProvenance> vt_pack_identity(std::string_view filename,
                                               const mods::vanillatweaks::VtSelection& selection);

// Every pack file installed in bundle order; a pack's failure is its outcome.
VtInstallReport install_pack_files(const std::filesystem::path& instance,
                                   std::vector<mods::vanillatweaks::VtPackFile> files,
                                   const mods::vanillatweaks::VtSelection& selection);

Result<VtInstallReport> vt_install_to_instance(core::App& app, std::string instance_id,
                                               mods::vanillatweaks::VtSelection selection);

void register_vanillatweaks_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::datapacks
