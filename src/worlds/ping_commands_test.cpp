#include "worlds/ping_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/status_server.hpp"
#include "support/temp_dir.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::worlds {
namespace {

TEST(PingCommand, AddressFirstThenTheConsentOfAppJsonAtEachCall) {
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  testing::StatusServer server;
  server.reply_status(R"({"players": {"online": 1, "max": 8}})");
  const std::string address = "127.0.0.1:+" + std::to_string(server.port());
  const auto app_json = app.data_root().app_file();

  // A bad address is refused before app.json is read.
  testing::write_file(app_json, "{");
  const auto bad = ping_server(app, "127.0.0.1:");
  ASSERT_FALSE(bad);
  const auto* invalid = bad.error().get<error::variants::QuickPlayAddressInvalid>();
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->reason, "missing port after ':'");
  // An unreadable app.json: no answer, and nothing dialled.
  const auto unreadable = ping_server(app, address);
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(std::holds_alternative<servers::ServerPingOutcome::NoAnswer>(unreadable->value));

  testing::write_file(app_json, R"({"general": {"allow_server_ping": false}})");
  const auto off = ping_server(app, address);
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().get<error::variants::ConsentedChannelDisabled>(), nullptr);
  EXPECT_EQ(server.accepted(), 0);

  testing::write_file(app_json, R"({"general": {}})");  // the field missing: pings allowed
  const auto on = ping_server(app, address);
  ASSERT_TRUE(on) << on.error().message();
  const auto* online = std::get_if<servers::ServerPingOutcome::Online>(&on->value);
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->players_online, 1u);
  EXPECT_EQ(online->players_max, 8u);
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.requests().back().host, "127.0.0.1");
}

// Pings wait seconds on servers the user named; however many stand, the other commands of the
// page still run.
TEST(PingCommand, PingsThatHangLeaveTheCommandWorkersFree) {
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  testing::write_file(app.data_root().app_file(), R"({"general": {}})");
  testing::StatusServer server;
  server.reply_status(R"({"players": {"online": 2, "max": 5}})");
  server.hold();

  ipc::CommandRegistry registry;
  register_ping_command(registry);
  register_saved_server_commands(registry);
  ipc::CallContext context;
  context.app = &app;
  ipc::Dispatcher dispatcher(registry, context);

  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  std::vector<std::future<ipc::Answer>> pings;
  for (int i = 0; i < 6; ++i) {
    auto answered = std::make_shared<std::promise<ipc::Answer>>();
    pings.push_back(answered->get_future());
    dispatcher.invoke("ping_server", util::Json{{"address", address}},
                      [answered](ipc::Answer a) { answered->set_value(std::move(a)); });
  }
  ASSERT_TRUE(server.wait_open(4, std::chrono::seconds(20)));

  // An unknown instance answers with its error: what matters is that it answers while every
  // ping is still held (a held ping gives up only after its five seconds).
  std::promise<ipc::Answer> listed;
  dispatcher.invoke("list_saved_servers", util::Json{{"instanceId", "nowhere"}},
                    [&listed](ipc::Answer a) { listed.set_value(std::move(a)); });
  listed.get_future().wait();
  int pings_done = 0;
  for (auto& ping : pings)
    pings_done += ping.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  server.release_all();
  EXPECT_EQ(pings_done, 0) << "the command waited behind the held pings";
  for (auto& ping : pings) {
    const ipc::Answer answer = ping.get();
    EXPECT_TRUE(answer.ok);
    EXPECT_NE(answer.json.find("\"players_online\":2"), std::string::npos) << answer.json;
  }
  EXPECT_EQ(server.accepted(), 6);
}

}  // namespace
}  // namespace quarnel::worlds
