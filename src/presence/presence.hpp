#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "instances/settings/settings.hpp"

// What the player is doing, shown as the Discord client's rich presence over its local IPC
// socket. One worker thread owns the connection and the state; everyone else sends messages.
namespace quarnel::presence {

struct GamePhase {
  struct Starting {};
  struct MainMenu {};
  struct Singleplayer {
    std::optional<std::string> world;
  };
  struct Server {
    std::string address;
  };
  std::variant<Starting, MainMenu, Singleplayer, Server> value;
};

struct PresenceMsg {
  struct Settings {
    instances::GeneralSettings settings;
  };
  struct GameStarted {
    std::string instance_id;
    std::string label;
    std::int64_t started_at_ms = 0;
  };
  struct GameUpdate {
    std::string instance_id;
    GamePhase phase;
  };
  struct GameExited {
    std::string instance_id;
  };
  std::variant<Settings, GameStarted, GameUpdate, GameExited> value;
};

struct PresenceView {
  std::string text;
  std::optional<std::string> second_line;
  std::string small_image;
  std::int64_t start_ms = 0;
  bool operator==(const PresenceView&) const = default;
};

class PresenceState {
 public:
  explicit PresenceState(std::int64_t started_at_ms) : started_at_ms_(started_at_ms) {}
  void apply(const PresenceMsg& message);
  // None while presence is switched off.
  std::optional<PresenceView> view() const;

 private:
  struct Game {
    GamePhase phase;
    std::string label;
    std::int64_t started_at_ms = 0;
    std::uint64_t seq = 0;
  };
  std::map<std::string, Game, std::less<>> games_;
  std::uint64_t seq_counter_ = 0;
  std::int64_t started_at_ms_ = 0;
  bool enabled_ = true;
  bool hide_server_ = false;
  bool russian_ = false;
};

// One frame: opcode and length as little-endian 32-bit numbers, then the JSON payload.
std::string frame(std::uint32_t opcode, const std::string& payload);
// The SET_ACTIVITY command for a view, or the one that clears the activity.
std::string activity_command(const std::optional<PresenceView>& view, std::uint32_t pid,
                             const std::string& nonce);

// The sockets the Discord client may listen on, in the order they are tried.
std::vector<std::filesystem::path> discord_socket_candidates();

// Starts the worker once per process; without an application id in this build it stays off.
void start_presence(const instances::GeneralSettings& settings);
// Same, with the id given (tests).
void start_presence_with(const instances::GeneralSettings& settings, std::string app_id);
// Fire and forget; dropped while presence is off.
void presence_send(PresenceMsg message);
// The program's last word to presence: with no sender left the worker closes its connection to
// Discord and ends. Later messages are dropped.
void stop_presence();

// Announces a started game and follows its logs/latest.log to tell main menu, world and server
// apart. Nothing happens while presence is off.
void presence_follow_log(const std::string& instance_id, const std::string& label,
                         std::int64_t started_at_ms, const std::filesystem::path& game_dir);
// Stops the instance's follower and takes the game out of the activity.
void presence_game_exited(const std::string& instance_id);

}  // namespace quarnel::presence
