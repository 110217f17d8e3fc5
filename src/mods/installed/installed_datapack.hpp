#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

namespace quarnel::mods {

// One pack of an instance's datapack library. No "enabled": each world keeps its own state for
// the pack in its level.dat.
struct InstalledDatapack {
  std::string filename;
  std::string sha1;
  double size_bytes = 0;  // written as a float, so 2048 bytes read 2048.0
  std::string name;
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  std::string installed_at;

  friend bool operator==(const InstalledDatapack&, const InstalledDatapack&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "InstalledDatapack",
      " One datapack of an instance's datapack library; each world keeps its own enabled state."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &InstalledDatapack::filename),
      ipc::field("sha1", &InstalledDatapack::sha1),
      ipc::field("size_bytes", &InstalledDatapack::size_bytes),
      ipc::field("name", &InstalledDatapack::name),
      ipc::field("source", &InstalledDatapack::source),
      ipc::field("project_id", &InstalledDatapack::project_id),
      ipc::field("version_id", &InstalledDatapack::version_id)
          .doc(" The installed build; a pack without it never reports an update."),
      ipc::field("version_number", &InstalledDatapack::version_number),
      ipc::field("installed_at", &InstalledDatapack::installed_at));
};

}  // namespace quarnel::mods
