/*
 * Tests presence on three levels: the state alone, the frames and JSON, and the running worker
 * against a socket served by the test. The worker test plays the Discord side on the test's own
 * thread, so each blocking read waits for the frame that the step before it causes. It uses the
 * worker of the whole process, which is created once and stays closed after stop_presence, so
 * another test in the same process could not start a fresh one.
 */
#include "presence/presence.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "diag/diag.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace quarnel::presence {
namespace {

using util::Json;

// Drives PresenceState directly, with no thread or socket, so each view follows from the messages
// applied so far.
TEST(PresenceViews, FollowTheLatestGameAndTheSettings) {
  PresenceState state(1000);
  instances::GeneralSettings settings;
  settings.language = "en";
  state.apply({PresenceMsg::Settings{settings}});
  EXPECT_EQ(state.view(), (PresenceView{"In the launcher", std::nullopt, "state_rorodozu", 1000}));
  state.apply({PresenceMsg::GameStarted{"a", "Minecraft 1.20.4", 2000}});
  EXPECT_EQ(state.view(),
            (PresenceView{"Starting Minecraft", "Minecraft 1.20.4", "state_rorodozu", 2000}));
  state.apply({PresenceMsg::GameStarted{"b", "Minecraft 1.8.9", 3000}});
  // Game b started last with seq 2, but this update gives a seq 3, so a is shown, with its own
  // start time of 2000.
  state.apply({PresenceMsg::GameUpdate{"a", {GamePhase::Server{"mc.example.org"}}}});
  EXPECT_EQ(state.view(),
            (PresenceView{"Playing on a server", "mc.example.org", "state_server", 2000}));
  settings.discord_presence_hide_server = true;
  settings.language = "RU-ru";
  // Settings do not touch the order of the games: a stays in front, and just the language and the
  // hidden address change.
  state.apply({PresenceMsg::Settings{settings}});
  EXPECT_EQ(state.view(), (PresenceView{"На сервере", "Minecraft 1.20.4", "state_server", 2000}));
  state.apply({PresenceMsg::GameUpdate{"b", {GamePhase::Singleplayer{std::nullopt}}}});
  EXPECT_EQ(state.view(),
            (PresenceView{"Одиночная игра", "Minecraft 1.8.9", "state_singleplayer", 3000}));
  // An update for an unknown id must not add a game, or the launcher text expected after both
  // exits would not come back.
  state.apply({PresenceMsg::GameUpdate{"gone", {GamePhase::MainMenu{}}}});
  state.apply({PresenceMsg::GameExited{"a"}});
  state.apply({PresenceMsg::GameExited{"b"}});
  EXPECT_EQ(state.view()->text, "В лаунчере");
  settings.discord_presence_enabled = false;
  state.apply({PresenceMsg::Settings{settings}});
  EXPECT_FALSE(state.view());
}

TEST(PresenceWire, FramesAndCommands) {
  const std::string f = frame(1, "{}");
  // The explicit length of 10 (8 header bytes and 2 of payload) is needed because the literal
  // contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(f, std::string("\x01\0\0\0\x02\0\0\0{}", 10));
  const Json set = Json::parse(activity_command(
      PresenceView{"In the main menu", "Minecraft 1.20.4", "state_menu", 5}, 42, "n"));
  EXPECT_EQ(set["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(set["args"]["pid"], 42);
  EXPECT_EQ(set["args"]["activity"]["state"], "Minecraft 1.20.4");
  EXPECT_EQ(set["args"]["activity"]["assets"]["large_image"], "quarnel_logo");
  const Json clear = Json::parse(activity_command(std::nullopt, 42, "n"));
  EXPECT_TRUE(clear["args"]["activity"].is_null());
}

// Reads one whole frame. MSG_WAITALL makes recv wait for the full count, so a frame that arrives
// in pieces is still read as one.
std::pair<std::uint32_t, Json> read_frame(int fd) {
  char header[8];
  EXPECT_EQ(::recv(fd, header, 8, MSG_WAITALL), 8);
  std::uint32_t op = 0, length = 0;
  std::memcpy(&op, header, 4);
  std::memcpy(&length, header + 4, 4);
  std::string payload(length, '\0');
  EXPECT_EQ(::recv(fd, payload.data(), length, MSG_WAITALL), static_cast<ssize_t>(length));
  return {op, Json::parse(payload)};
}

TEST(PresenceWorker, TalksToTheLocalDiscordSocket) {
  testing::TempDir dir;
  // The worker tries this folder before the other candidates. Variable and listening socket must
  // be in place before it starts, or its first attempt could miss them and the next would come 5
  // seconds later.
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "discord-ipc-0").string();
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);

  instances::GeneralSettings settings;
  settings.language = "en";
  // The spaces check the trimming: the handshake below must carry the bare id.
  start_presence_with(settings, " 1234567890 ");
  const int client = ::accept(server, nullptr, nullptr);
  ASSERT_GE(client, 0);
  auto [op, hello] = read_frame(client);
  EXPECT_EQ(op, 0u);
  EXPECT_EQ(hello, Json({{"client_id", "1234567890"}, {"v", 1}}));
  const std::string ready = frame(1, R"({"cmd":"DISPATCH","evt":"READY"})");
  // The worker sends no activity until a complete answer has come, so without this the next read
  // would block.
  ASSERT_EQ(::send(client, ready.data(), ready.size(), 0), static_cast<ssize_t>(ready.size()));
  auto [op1, first] = read_frame(client);
  EXPECT_EQ(op1, 1u);
  EXPECT_EQ(first["args"]["activity"]["details"], "In the launcher");

  const auto game_dir = dir.path() / "game";
  presence_follow_log("inst", "Minecraft 1.20.4", 7, game_dir);
  auto [op2, started] = read_frame(client);
  EXPECT_EQ(op2, 1u);
  EXPECT_EQ(started["args"]["activity"]["details"], "Starting Minecraft");
  EXPECT_EQ(started["args"]["activity"]["state"], "Minecraft 1.20.4");
  EXPECT_EQ(started["args"]["activity"]["timestamps"]["start"], 7);
  // Written just after the "Starting Minecraft" frame was read. Otherwise the worker could take
  // both messages in one round and send the world alone.
  testing::write_file(game_dir / "logs/latest.log",
                      "[12:00:00] [Server thread/INFO]: Preparing level \"Island\"\n");
  auto [op4, world] = read_frame(client);
  EXPECT_EQ(world["args"]["activity"]["details"], "Playing singleplayer");
  EXPECT_EQ(world["args"]["activity"]["state"], "Island");
  presence_game_exited("inst");
  auto [op3, back] = read_frame(client);
  EXPECT_EQ(back["args"]["activity"]["details"], "In the launcher");

  // With every sender gone the worker closes the connection and ends; later messages are
  // dropped with one line.
  std::string log;
  auto previous = diag::set_observer([&](std::string_view line) { log += std::string(line); });
  stop_presence();
  char byte = 0;
  // 0 means the worker closed its end and no further frame was waiting.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  presence_send({PresenceMsg::GameExited{"inst"}});
  // The observer refers to the local `log`, so the previous one is put back before that goes out
  // of scope.
  diag::set_observer(previous);
  EXPECT_NE(log.find("[presence] the presence thread has stopped"), std::string::npos);
  ::close(client);
  ::close(server);
}

}  // namespace
}  // namespace quarnel::presence
