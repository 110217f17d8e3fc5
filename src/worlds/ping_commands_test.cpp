#include "worlds/ping_commands.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "support/status_server.hpp"
#include "support/temp_dir.hpp"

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

}  // namespace
}  // namespace quarnel::worlds
