#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"

// How long each instance's game has run: the open sessions of running games, and the totals in
// the instance's `.quarnel/playtime.json`.
namespace quarnel::launch {

struct PlaytimeStats {
  double total_seconds = 0;
  std::uint32_t session_count = 0;
  double last_session_seconds = 0;
  std::optional<double> last_session_unix_ms;

  friend bool operator==(const PlaytimeStats&, const PlaytimeStats&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::playtime", "PlaytimeStats",
                                         " Accumulated play time of one instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("total_seconds", &PlaytimeStats::total_seconds)
          .doc(" Sum of all recorded sessions in seconds. A float because the typed bindings\n"
               " carry no 64-bit integers; 2^53 seconds is far beyond any play time."),
      ipc::field("session_count", &PlaytimeStats::session_count),
      ipc::field("last_session_seconds", &PlaytimeStats::last_session_seconds)
          .doc(" Same reason as `total_seconds`."),
      ipc::field("last_session_unix_ms", &PlaytimeStats::last_session_unix_ms)
          .doc(" When the most recent session ended; null if no session has ever been recorded."));
};

std::filesystem::path playtime_path(const std::filesystem::path& instance_dir);

// The totals; zeros when nothing was recorded yet.
Result<PlaytimeStats> read_playtime(const std::filesystem::path& instance_dir);
// Adds one session of `seconds`, written whole through a temporary sibling and a rename.
Result<void> write_playtime(const std::filesystem::path& instance_dir, std::uint64_t seconds);

struct EndedSession {
  std::filesystem::path instance_dir;
  std::uint64_t seconds = 0;
};
void playtime_session_begin(std::string_view instance_id, const std::filesystem::path& instance_dir);
// Closes and records the open session, if any.
std::optional<EndedSession> playtime_session_end(std::string_view instance_id);

std::int64_t now_unix_ms();

void register_playtime_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::launch
