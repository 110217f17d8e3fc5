#pragma once

#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include "datapacks/mcmeta.hpp"
#include "datapacks/records.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "model/mod_source.hpp"
#include "servers/content/content_sidecar.hpp"

// A server world's datapacks: the listing that joins the datapacks folder, level.dat's lists and
// the world's content sidecar; the local install, the switch in level.dat and the removal.
namespace quarnel::servers::world_packs {

struct ServerDatapackEntry {
  sidecar::ServerInstalledRecord record;
  std::optional<datapacks::WorldPackState> state;
  std::optional<datapacks::IgnoredReason> ignored_reason;
  bool present = false;
  bool is_folder = false;
  std::optional<datapacks::PackCompat> compat;
  bool operator==(const ServerDatapackEntry&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::datapacks", "ServerDatapackEntry",
                                         " One datapack of a server world: on disk, recorded, or named by level.dat."};
  static constexpr auto kFields = std::tuple(
      ipc::field("record", &ServerDatapackEntry::record)
          .doc(" The pack's provenance; a made-up row (empty sha1) for an entry without one. Key rows\n"
               " on its filename."),
      ipc::field("state", &ServerDatapackEntry::state).doc(" Null when it cannot be told."),
      ipc::field("ignored_reason", &ServerDatapackEntry::ignored_reason),
      ipc::field("present", &ServerDatapackEntry::present),
      ipc::field("is_folder", &ServerDatapackEntry::is_folder),
      ipc::field("compat", &ServerDatapackEntry::compat)
          .doc(" The game's verdict on a pack it will not load (state `ignored`, reason `not_loadable`);\n"
               " null for every other row."));
};

struct ServerDatapackListing {
  std::optional<datapacks::LevelDatPresence> level_dat;
  std::vector<ServerDatapackEntry> entries;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::datapacks", "ServerDatapackListing",
                                         " A server world's level.dat presence and its datapack rows."};
  static constexpr auto kFields = std::tuple(
      ipc::field("level_dat", &ServerDatapackListing::level_dat).doc(" Null when it could not be told."),
      ipc::field("entries", &ServerDatapackListing::entries));
};

// The biggest pack a world takes.
inline constexpr std::uint64_t kDatapackLimit = 268'435'456;

// The world's rows brought in line with its datapacks folder under the sidecar lock: rows follow
// their file's letter case, rows of gone files go, hand-placed .zip packs are adopted. Never fails.
std::vector<sidecar::ServerInstalledRecord> reconcile_world(const std::filesystem::path& world);
// With `judge`, every pack on disk that the game would otherwise load has its pack.mcmeta read:
// one the game skips lists as ignored (`not_loadable`) with the verdict. `game` is the server's
// data-pack format when known; without it only the checks of every game version are made.
struct PackJudging {
  std::optional<datapacks::GameFormat> game;
};
Result<ServerDatapackListing> build_datapack_listing(const std::filesystem::path& world,
                                                     const std::optional<PackJudging>& judge = std::nullopt);
// The catalogue origin of a pack placed from a catalogue.
struct PackProvenance {
  mods::ModSource source = mods::ModSource::Modrinth;
  std::string project_id;
  std::string version_id;
  std::optional<std::string> version_number;
};

// Places one pack's bytes in the world's datapacks folder and records its row. With a provenance
// a file of that name is replaced only when it is that project's (its row says so) or holds the
// same bytes; without one (a local install) it is replaced.
Result<sidecar::ServerInstalledRecord> install_named(const std::filesystem::path& world, std::string_view name,
                                                     std::string_view bytes,
                                                     const std::optional<PackProvenance>& provenance = std::nullopt);

struct ServerDatapackUpdateOutcome {
  sidecar::ServerInstalledRecord record;
  std::optional<bool> was_enabled;
  bool old_removed = true;
  bool completed = true;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::datapacks", "ServerDatapackUpdateOutcome",
                                         " The result of one server datapack update."};
  static constexpr auto kFields = std::tuple(
      ipc::field("record", &ServerDatapackUpdateOutcome::record),
      ipc::field("was_enabled", &ServerDatapackUpdateOutcome::was_enabled)
          .doc(" The enabled state carried to the new name; null for a same-name refresh and for a world\n"
               " without level.dat, where there is no state to carry."),
      ipc::field("old_removed", &ServerDatapackUpdateOutcome::old_removed),
      ipc::field("completed", &ServerDatapackUpdateOutcome::completed));
};

void register_server_datapack_commands(ipc::CommandRegistry& registry);
// vt_install_to_server, which the command table lists among the VanillaTweaks commands.
void register_vt_server_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers::world_packs
