#include "servers_runtime/server_registry.hpp"

#include <gtest/gtest.h>

namespace quarnel::servers_runtime {
namespace {

TEST(ServerRegistry, RunningAndStartingServersAreSeparateSets) {
  ServerRegistry reg;
  EXPECT_TRUE(reg.running_servers().empty());
  EXPECT_FALSE(reg.any_server_starting());

  EXPECT_TRUE(reg.begin_start("survival"));
  EXPECT_FALSE(reg.begin_start("survival"));
  EXPECT_TRUE(reg.begin_start("creative"));
  EXPECT_EQ(reg.starting_servers(), (std::vector<std::string>{"creative", "survival"}));
  reg.add_running("survival", 4242);
  reg.end_start("survival");
  reg.add_running("anarchy", 17);
  EXPECT_EQ(reg.running_servers(), (std::vector<std::pair<std::string, std::uint32_t>>{
                                       {"anarchy", 17}, {"survival", 4242}}));
  EXPECT_EQ(reg.starting_servers(), (std::vector<std::string>{"creative"}));
  EXPECT_TRUE(reg.remove_running("anarchy"));
  EXPECT_FALSE(reg.remove_running("anarchy"));
}

TEST(ServerClaims, ActiveUntilTheLastClaimIsReleasedOnce) {
  ServerClaims claims;
  EXPECT_FALSE(claims.any_active());
  {
    auto first = claims.hold("survival");
    {
      auto second = claims.hold("survival");
      EXPECT_TRUE(claims.any_active());
    }
    EXPECT_TRUE(claims.any_active()) << "the first claim still holds";
    ServerClaims::Claim moved = std::move(first);
    ServerClaims::Claim assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(claims.any_active());
  }
  EXPECT_FALSE(claims.any_active()) << "a moved claim releases exactly once";
}

TEST(Uploads, OnePerServer) {
  Uploads uploads;
  EXPECT_FALSE(uploads.any_active());
  EXPECT_TRUE(uploads.begin("survival"));
  EXPECT_FALSE(uploads.begin("survival"));
  EXPECT_TRUE(uploads.begin("creative"));
  uploads.end("survival");
  EXPECT_TRUE(uploads.any_active());
  uploads.end("creative");
  EXPECT_FALSE(uploads.any_active());
}

}  // namespace
}  // namespace quarnel::servers_runtime
