/*
 * Checks where the featured server's address comes from: an override when one is given, otherwise
 * the build option, with a blank value in either place naming no server.
 */
#include "core/featured_server.hpp"

#include <gtest/gtest.h>

#include "worlds/server_address.hpp"

namespace quarnel::worlds {
namespace {

TEST(FeaturedServer, AbsentWithoutTheBuildOptionElseAnAddressOfTheServerRules) {
  const auto server = core::featured_server_from(std::nullopt);
  // The build option decides which half of this test runs, so a build without it checks only that
  // no server is named.
  if (std::string_view(build::kFeaturedServer).empty()) {
    EXPECT_FALSE(server);
    return;
  }
  ASSERT_TRUE(server);
  EXPECT_EQ(server->name, "Quarnel");
  EXPECT_EQ(server->address, build::kFeaturedServer);
  EXPECT_TRUE(worlds::parse_server_address(server->address));
}

TEST(FeaturedServer, AnOverrideReplacesTheBuildOptionAndABlankOneNamesNone) {
  struct Row {
    const char* override_address;
    const char* expected;  // nullptr: no featured server
  };
  // Addresses are expected back unchanged, with or without a port. A blank override gives no
  // server, even in a build that sets the option.
  for (const Row& row :
       {Row{"127.0.0.1:25570", "127.0.0.1:25570"}, Row{"play.example", "play.example"},
        Row{"", nullptr}, Row{" \t", nullptr}}) {
    const auto server = core::featured_server_from(std::string_view(row.override_address));
    if (!row.expected) {
      EXPECT_FALSE(server) << row.override_address;
      continue;
    }
    ASSERT_TRUE(server) << row.override_address;
    EXPECT_EQ(*server, (core::FeaturedServer{"Quarnel", row.expected}));
  }
}

}  // namespace
}  // namespace quarnel::worlds
