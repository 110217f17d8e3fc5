#include "core/featured_server.hpp"

#include <gtest/gtest.h>

#include "worlds/server_address.hpp"

namespace quarnel::worlds {
namespace {

TEST(FeaturedServer, AbsentWithoutTheBuildOptionElseAnAddressOfTheServerRules) {
  const auto server = core::build_featured_server();
  if (std::string_view(build::kFeaturedServer).empty()) {
    EXPECT_FALSE(server);
    return;
  }
  ASSERT_TRUE(server);
  EXPECT_EQ(server->name, "Quarnel");
  EXPECT_EQ(server->address, build::kFeaturedServer);
  EXPECT_TRUE(worlds::parse_server_address(server->address));
  EXPECT_EQ(core::build_featured_server(), server);
}

}  // namespace
}  // namespace quarnel::worlds
