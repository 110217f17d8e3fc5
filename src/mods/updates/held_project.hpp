#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

namespace quarnel::mods {

// A project the update check leaves out. Keyed by project, not by jar, so a hold survives
// updates and restores; the same id under two catalogues is two projects.
struct HeldProject {
  ModSource source = ModSource::Modrinth;
  std::string project_id;  // compared exactly, case included

  friend bool operator==(const HeldProject&, const HeldProject&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::holds", "HeldProject"};
  static constexpr auto kFields = std::tuple(ipc::field("source", &HeldProject::source),
                                             ipc::field("project_id", &HeldProject::project_id));
};

}  // namespace quarnel::mods
