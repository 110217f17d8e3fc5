#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "logs/diagnose/engine.hpp"
#include "util/token_enum.hpp"

// What a dedicated server's console log or crash report says went wrong: the ordered server
// rules, the extractors a one-click fix needs, and the result record of `server_diagnose`.
// Everything here is a pure function of its inputs.
namespace quarnel::logs {

enum class ServerRepairTag {
  AcceptEula,
  StopOrphanAndRetry,
  ChangePort,
  RemoveClientMods,
  RaiseHeap,
  LowerHeap,
  RedownloadServerJar,
  DisableMods,
  InstallMissingDep,
};
inline constexpr util::EnumName<ServerRepairTag> server_repair_tag_names[] = {
    {ServerRepairTag::AcceptEula, "accept_eula", "AcceptEula"},
    {ServerRepairTag::StopOrphanAndRetry, "stop_orphan_and_retry", "StopOrphanAndRetry"},
    {ServerRepairTag::ChangePort, "change_port", "ChangePort"},
    {ServerRepairTag::RemoveClientMods, "remove_client_mods", "RemoveClientMods"},
    {ServerRepairTag::RaiseHeap, "raise_heap", "RaiseHeap"},
    {ServerRepairTag::LowerHeap, "lower_heap", "LowerHeap"},
    {ServerRepairTag::RedownloadServerJar, "redownload_server_jar", "RedownloadServerJar"},
    {ServerRepairTag::DisableMods, "disable_mods", "DisableMods"},
    {ServerRepairTag::InstallMissingDep, "install_missing_dep", "InstallMissingDep"},
};
constexpr std::span<const util::EnumName<ServerRepairTag>> enum_names(ServerRepairTag) {
  return server_repair_tag_names;
}
constexpr ipc::TypeMeta type_meta(ServerRepairTag) {
  return {"quarnel_lib::logs::diagnose::server", "ServerRepairTag",
          " The one-click server fix a diagnosis banner can offer."};
}
QUARNEL_TOKEN_ENUM_JSON(ServerRepairTag)

enum class Confidence { High, Medium };
inline constexpr util::EnumName<Confidence> confidence_names[] = {
    {Confidence::High, "high", "High"},
    {Confidence::Medium, "medium", "Medium"},
};
constexpr std::span<const util::EnumName<Confidence>> enum_names(Confidence) {
  return confidence_names;
}
constexpr ipc::TypeMeta type_meta(Confidence) {
  return {"quarnel_lib::logs::diagnose::server", "Confidence",
          " How sure the program is that a jar is a client-only mod."};
}
QUARNEL_TOKEN_ENUM_JSON(Confidence)

// A jar of the server's mods folder suspected to be a client-only mod.
struct ClientModFinding {
  std::string filename;
  std::string reason;  // "manifest_client" or "crash", translated by the front end
  Confidence confidence = Confidence::High;

  friend bool operator==(const ClientModFinding&, const ClientModFinding&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::server", "ClientModFinding",
                                         " A server jar suspected to be a client-only mod."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ClientModFinding::filename),
      ipc::field("reason", &ClientModFinding::reason)
          .doc(" \"manifest_client\" (the jar says so) or \"crash\" (the crash names it)."),
      ipc::field("confidence", &ClientModFinding::confidence));
};

struct ServerDiagnosis {
  DiagnosisStatus status = DiagnosisStatus::None;
  std::optional<Diagnosis> diagnosis;
  std::vector<ClientModFinding> client_mods;
  std::optional<std::uint32_t> forge_skip_count;
  std::optional<std::string> log_signature;
  std::optional<ServerRepairTag> server_repair;
  std::optional<std::uint16_t> port_in_use;
  std::optional<std::uint32_t> orphan_pid;
  std::optional<std::string> corrupt_jar;
  std::optional<std::uint32_t> suggested_heap_mb;
  std::vector<std::string> conflict_mods;
  std::optional<std::uint16_t> suggested_port;
  std::optional<std::int32_t> exit_code;

  friend bool operator==(const ServerDiagnosis&, const ServerDiagnosis&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::server", "ServerDiagnosis",
                                         " What a local server's log and state say went wrong."};
  static constexpr auto kFields = std::tuple(
      ipc::field("status", &ServerDiagnosis::status),
      ipc::field("diagnosis", &ServerDiagnosis::diagnosis)
          .doc(" The matched rule, a state check or the fallback; null when clean."),
      ipc::field("client_mods", &ServerDiagnosis::client_mods),
      ipc::field("forge_skip_count", &ServerDiagnosis::forge_skip_count)
          .doc(" Client-side-only mod files a Forge server reported skipping."),
      ipc::field("log_signature", &ServerDiagnosis::log_signature)
          .doc(" Lower-case hex SHA-1 of the diagnosed text."),
      ipc::field("server_repair", &ServerDiagnosis::server_repair),
      ipc::field("port_in_use", &ServerDiagnosis::port_in_use),
      ipc::field("orphan_pid", &ServerDiagnosis::orphan_pid),
      ipc::field("corrupt_jar", &ServerDiagnosis::corrupt_jar),
      ipc::field("suggested_heap_mb", &ServerDiagnosis::suggested_heap_mb),
      ipc::field("conflict_mods", &ServerDiagnosis::conflict_mods),
      ipc::field("suggested_port", &ServerDiagnosis::suggested_port)
          .doc(" A port that was free when probed, never the current one."),
      ipc::field("exit_code", &ServerDiagnosis::exit_code)
          .doc(" The exit code of an unexplained stop."));
};

// The side a mod jar declares for itself.
enum class JarSide { Client, Server, Either, Unknown };

// The first server rule whose trigger holds, or none.
std::optional<Diagnosis> diagnose_server_log(std::string_view text);
// The same, but a client-only-mod crash after a clean stop (0) or a kill (-1) is no diagnosis.
std::optional<Diagnosis> diagnose_server_text(std::string_view text, std::optional<std::int32_t> last_exit);
bool world_load_failed(std::string_view text);
std::string first_line_containing(std::string_view text, std::string_view key);
std::optional<ServerRepairTag> server_repair_tag_for(std::string_view pattern_id);
std::vector<std::string> dist_crash_tokens(std::string_view text);
std::vector<std::string> extract_missing_mods(std::string_view text);
std::optional<std::uint32_t> parse_forge_skip_count(std::string_view text);
std::vector<ClientModFinding> classify_client_only_mods(
    std::span<const std::pair<std::string, JarSide>> jars, std::span<const std::string> tokens);

// What only the live system can tell, replaceable in tests.
struct ServerProbes {
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_disk_mb;  // statvfs
  std::function<std::optional<std::uint64_t>()> total_ram_mb;                              // sysinfo
  std::function<bool(std::string_view)> is_running;  // the running-server registry
};

struct ServerLogTexts {
  std::string latest;                       // empty when unreadable
  std::optional<std::string> crash_report;  // the newest report not older than the log
};

// The last 1 MiB of runtime/logs/server-latest.log and of the newest crash report written since
// that log was created (every report when the file system keeps no creation time).
ServerLogTexts read_server_log_for_diagnosis(const data_root::ServerPaths& paths);
// The crash report when a server rule finds something in it, else the console log.
std::string_view pick_diagnosed_log(const ServerLogTexts& texts);

bool port_is_busy(std::uint16_t port);
std::optional<std::uint16_t> next_free_port(std::uint16_t start, std::uint16_t current);

// The diagnosis of a server's logs and state. Reads only; an id that is not one plain folder
// name reads nothing.
Result<ServerDiagnosis> diagnose_server(const data_root::DataRoot& root, std::string_view id,
                                        const ServerProbes& probes = {});

}  // namespace quarnel::logs
