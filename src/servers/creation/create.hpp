#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "java/report.hpp"
#include "java/version_need.hpp"
#include "network/download.hpp"
#include "servers/records/server_file.hpp"

// Creating a local dedicated server: the game version check, the server folder's first files and
// the installation of each core into its runtime folder.
namespace quarnel::servers {

// What server_create answers.
struct ServerCreated {
  records::ServerWithStatus server;
  std::vector<std::string> quarantined;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerCreated",
      " The new server with its (empty) live status, and the client-only mods that were set\n"
      " aside as `<name>.jar.disabled` when it was made from an instance."};
  static constexpr auto kFields =
      std::tuple(ipc::field("server", &ServerCreated::server),
                 ipc::field("quarantined", &ServerCreated::quarantined));
};

// What server_set_java answers.
struct ServerJavaSaved {
  records::ServerWithStatus server;
  std::optional<java::JavaReport> report;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerJavaSaved",
      " The server as written with its live status, and the probe's report for a custom Java\n"
      " (null for the other choices)."};
  static constexpr auto kFields = std::tuple(ipc::field("server", &ServerJavaSaved::server),
                                             ipc::field("report", &ServerJavaSaved::report));
};

// How long a Forge or NeoForge installer may run before it is killed with its process group.
// Tests shorten it.
struct InstallerTiming {
  std::chrono::milliseconds limit{std::chrono::minutes(15)};
};
InstallerTiming& installer_timing();

// The game version a user gave, trimmed, when the game's version list holds it.
Result<std::string> check_server_mc_version(std::string_view mc_version);

// Writes `bytes` to a ".part" sibling and renames it over `target`; no half-written target.
Result<void> write_file_via_part(std::string_view bytes, const std::filesystem::path& target);

// Seeds server-port 25565 and the name as motd when runtime/server.properties does not exist;
// never fails.
void write_initial_server_properties(const std::filesystem::path& runtime, std::string_view name);

// The ".jar" and ".jar.disabled" files of `source` (any case; no sub-folders) copied into
// `target` under their names; a missing source copies nothing. Answers the count.
Result<std::uint64_t> copy_mod_jars(const std::filesystem::path& source,
                                    const std::filesystem::path& target);

// runtime/ created, server.json written, the jar downloaded and checked as runtime/server.jar,
// server.properties seeded and eula.txt written. Refuses before touching the disk when the
// EULA is not accepted.
Result<void> prepare_server_dir(const data_root::DataRoot& root, const records::ServerFile& record,
                                std::string_view url, const network::ExpectedDigest& digest);

// Installs the record's core into servers/<id>/runtime and writes server.json; Paper and Purpur
// record the build they chose as loader_version. What a failure leaves is the caller's to remove.
Result<void> server_create_body(core::App& app, records::ServerFile& record);

// Registered among the other server commands, each at its place in the command table.
void register_server_create_command(ipc::CommandRegistry& registry);
void register_server_set_java_command(ipc::CommandRegistry& registry);
void register_server_core_versions_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
