#pragma once

#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include "datapacks/records.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "servers/content_sidecar.hpp"

// A server world's datapacks: the listing that joins the datapacks folder, level.dat's lists and
// the world's content sidecar; the local install, the switch in level.dat and the removal.
namespace quarnel::servers::world_packs {

struct ServerDatapackEntry {
  sidecar::ServerInstalledRecord record;
  std::optional<datapacks::WorldPackState> state;
  std::optional<datapacks::IgnoredReason> ignored_reason;
  bool present = false;
  bool is_folder = false;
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
      ipc::field("is_folder", &ServerDatapackEntry::is_folder));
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
Result<ServerDatapackListing> build_datapack_listing(const std::filesystem::path& world);
// Places one pack's bytes in the world's datapacks folder and records its row (no provenance).
Result<sidecar::ServerInstalledRecord> install_named(const std::filesystem::path& world, std::string_view name,
                                                     std::string_view bytes);

void register_server_datapack_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers::world_packs
