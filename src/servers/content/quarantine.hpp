#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include <tl/expected.hpp>
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/local/probes.hpp"

// Which enabled jars of a server's mods folder only a game client can load, and setting those
// aside as ".disabled" with the reason kept in .quarnel-quarantine.json beside them. A jar that a
// staying jar requires is never set aside.
namespace quarnel::servers::quarantine {

inline constexpr std::string_view kQuarantineName = ".quarnel-quarantine.json";

// What the catalogue says of a project on a dedicated server.
enum class PlatformSide { Required, Optional, Unsupported, Unstated };
// The catalogue's "server_side" text; anything but the three words is Unstated.
PlatformSide platform_side_from(std::string_view text);

// Jar file name (exactly as on disk) → side; a jar not in it is Unstated.
using SideMap = std::map<std::string, PlatformSide>;

struct ServerJar {
  std::string file_name;
  std::vector<std::string> provides;
  std::vector<std::string> requires_ids;  // mandatory, lower-cased, no game, Java or loader ids
  mods::local::JarEnvironment environment = mods::local::JarEnvironment::Undeclared;
  PlatformSide platform_side = PlatformSide::Unstated;
};

struct ClientOnlyPlan {
  std::vector<std::string> set_aside;
  std::vector<std::string> kept;
  std::vector<std::string> kept_because_required;
};

// The enabled (".jar", any case) entries in listing order; unreadable jars left out.
std::vector<ServerJar> server_jar_inspect(const std::filesystem::path& mods, const SideMap& sides);
ClientOnlyPlan classify_client_only(const std::vector<ServerJar>& jars);
// The first of `targets` that an enabled jar outside them requires: (target, dependent).
std::optional<std::pair<std::string, std::string>> find_required_conflict(const std::filesystem::path& mods,
                                                                          const std::vector<std::string>& targets);

// On-disk name of a set-aside jar → why.
using QuarantineReasons = std::map<std::string, std::string>;

// The sidecar bytes: keys in byte order, two-space indent, no final newline; {} when empty.
std::string quarantine_bytes(const QuarantineReasons& reasons);

// Any JSON object of strings (a repeated key keeps its last value); the failure's text otherwise.
tl::expected<QuarantineReasons, std::string> parse_quarantine_reasons(std::string_view text);

class SidecarLock {
 public:
  explicit SidecarLock(const std::filesystem::path& mods);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::unique_lock<std::mutex> lock_;
};

Result<QuarantineReasons> read_quarantine_reasons(const SidecarLock& lock);
Result<void> write_quarantine_reasons(const SidecarLock& lock, const QuarantineReasons& reasons);
// Never fails: an unreadable sidecar is logged and labels nothing.
QuarantineReasons quarantine_reasons_for_listing(const std::filesystem::path& mods);
Result<void> drop_quarantine_reason(const std::filesystem::path& mods, const std::string& on_disk_name);

// Renames each name to name + ".disabled" (never over a taken name: that one is skipped and
// logged) and records "client_only" for it; answers the new names.
Result<std::vector<std::string>> set_aside_client_mods(const std::filesystem::path& mods,
                                                       const std::vector<std::string>& names);

struct QuarantineOutcome {
  std::vector<std::string> disabled;
  std::vector<std::string> set_aside;
  std::vector<std::string> kept;
  std::vector<std::string> kept_because_required;
};
Result<QuarantineOutcome> jar_server_classify(const std::filesystem::path& mods, const SideMap& sides);

// Jar name → SHA-1 of the enabled jars; the side map the catalogue gives them, empty when it
// cannot be asked (nothing logged).
std::map<std::string, std::string> hash_folder_jars(const std::filesystem::path& mods);
// Project id → side, for ids sorted and sent at most 100 a request; none when any request fails.
std::optional<std::map<std::string, PlatformSide>> modrinth_server_sides(std::vector<std::string> project_ids,
                                                                       const std::string& modrinth_base);
SideMap platform_sides_by_hash(const std::map<std::string, std::string>& hashes, const std::string& modrinth_base);

struct QuarantineReport {
  std::vector<std::string> disabled;
  std::vector<std::string> kept_because_required;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::quarantine", "QuarantineReport",
                                         " The client-only jars set aside, and those kept for a jar that needs them."};
  static constexpr auto kFields = std::tuple(ipc::field("disabled", &QuarantineReport::disabled),
                                             ipc::field("kept_because_required", &QuarantineReport::kept_because_required));
};

}  // namespace quarnel::servers::quarantine
