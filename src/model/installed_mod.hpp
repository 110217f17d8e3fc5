#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

namespace quarnel::mods {

// One mod jar of an instance's mods folder. The same form serves installed-mods.json, the
// recovery records that embed rows, and IPC.
struct InstalledMod {
  std::string filename;  // the enabled name, without ".disabled"
  std::string sha1;      // the row's identity, compared ignoring ASCII case
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::string name;
  std::optional<std::string> version_number;
  std::string installed_at;  // RFC 3339, kept as text
  bool enabled = true;
  bool enrich_attempted = false;
  std::vector<std::string> requires_;  // "requires" is a keyword

  friend bool operator==(const InstalledMod&, const InstalledMod&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "InstalledMod",
      " One mod jar in an instance's mods folder, as the installed-mods registry records it."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &InstalledMod::filename)
          .doc(" File name in the mods folder, in its enabled form (no \".disabled\")."),
      ipc::field("sha1", &InstalledMod::sha1).doc(" SHA-1 of the jar's bytes; the row's identity."),
      ipc::field("source", &InstalledMod::source)
          .doc(" The catalogue the jar is known from; null without a catalogue identity."),
      ipc::field("project_id", &InstalledMod::project_id),
      ipc::field("version_id", &InstalledMod::version_id),
      ipc::field("name", &InstalledMod::name).doc(" Display name."),
      ipc::field("version_number", &InstalledMod::version_number),
      ipc::field("installed_at", &InstalledMod::installed_at)
          .doc(" When the row was recorded (RFC 3339)."),
      ipc::field("enabled", &InstalledMod::enabled)
          .doc(" False while the jar carries the \".disabled\" suffix on disk."),
      ipc::field("enrich_attempted", &InstalledMod::enrich_attempted)
          .doc(" A hash-enrichment pass already tried to identify this jar, so the pass does not\n"
               " query it again and again.")
          .defaulted(),
      ipc::field("requires", &InstalledMod::requires_)
          .doc(" Project ids of the required dependencies this mod pulled in when installed.")
          .defaulted());
};

}  // namespace quarnel::mods
