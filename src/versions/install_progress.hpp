/*
 * Defines the payload of the install-progress event: which version id is being installed, the
 * phase it is in, and counts of files and bytes. The phase keeps its names in a table reached
 * through enum_names, and the record lists its keys in kFields, so the shape of the JSON stands
 * beside the types as data.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::versions {

// The coarse phase of a version install.
enum class InstallPhase { Manifest, ForgeInstall, Jre, Libraries, Assets, Client, Complete };

// Each row holds the enumerator, the lower-case token the event carries, such as forge_install,
// and the enumerator's own spelling. A new phase needs a row here as well.
inline constexpr util::EnumName<InstallPhase> install_phase_names[] = {
    {InstallPhase::Manifest, "manifest", "Manifest"},
    {InstallPhase::ForgeInstall, "forge_install", "ForgeInstall"},
    {InstallPhase::Jre, "jre", "Jre"},
    {InstallPhase::Libraries, "libraries", "Libraries"},
    {InstallPhase::Assets, "assets", "Assets"},
    {InstallPhase::Client, "client", "Client"},
    {InstallPhase::Complete, "complete", "Complete"},
};

// The argument's value is ignored; its type alone selects the overload.
constexpr std::span<const util::EnumName<InstallPhase>> enum_names(InstallPhase) {
  return install_phase_names;
}
constexpr ipc::TypeMeta type_meta(InstallPhase) {
  return {"quarnel_lib::versions::install", "InstallPhase",
          " The coarse phase of a version install."};
}

QUARNEL_TOKEN_ENUM_JSON(InstallPhase)

// How far an install of a game version, a loader or a Java runtime has come. Every key is
// always written; `current_step` is null unless a Forge or NeoForge step set it.
struct InstallProgress {
  std::string version_id;
  InstallPhase phase = InstallPhase::Manifest;
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  // A double holds whole byte counts exactly up to 2^53.
  double bytes_done = 0;
  std::optional<std::string> current_step;

  static constexpr std::string_view kEvent = "install-progress";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::install", "InstallProgress",
                                         " Progress of installing a game version, by phase."};
  // Pairs each JSON key with its member; a member added above is not listed until it is named
  // here.
  static constexpr auto kFields =
      std::tuple(ipc::field("version_id", &InstallProgress::version_id),
                 ipc::field("phase", &InstallProgress::phase),
                 ipc::field("files_done", &InstallProgress::files_done),
                 ipc::field("files_total", &InstallProgress::files_total),
                 ipc::field("bytes_done", &InstallProgress::bytes_done)
                     .doc(" Cumulative bytes within the current phase."),
                 ipc::field("current_step", &InstallProgress::current_step)
                     .doc(" Free-form sub-step label the front end shows during long phases."));
};

}  // namespace quarnel::versions
