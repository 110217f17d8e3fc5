#include "accounts/offline_name.hpp"

#include <gtest/gtest.h>

namespace quarnel::accounts {
namespace {

TEST(OfflineName, RulesInTheirOrder) {
  using R = OfflineNameRejection;
  struct Case {
    std::string name;
    std::optional<R> want;
  };
  const Case cases[] = {
      {"ab", R::TooShort},
      {"abc", std::nullopt},
      {"abcdefghijklmnop", std::nullopt},  // 16
      {"abcdefghijklmnopq", R::TooLong},
      {"a b", R::InvalidChars},
      {" a", R::TooShort},
      {"twenty chars with sp", R::TooLong},
      {"123", std::nullopt},
      {"___", std::nullopt},
      {"Steve_01", std::nullopt},
      {"ИваИваИваИваИваИ", R::InvalidChars},  // 16 characters, 32 bytes
      {"Ив", R::TooShort},
      {"abc-", R::InvalidChars},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_offline_name(c.name), c.want) << c.name;
}

TEST(OfflineName, UuidMatchesTheGamesDerivation) {
  // The game's own offline UUIDs for these names.
  EXPECT_EQ(offline_uuid("Notch"), "b50ad385-829d-3141-a216-7e7d7539ba7f");
  EXPECT_EQ(offline_uuid("jeb_"), "a762f560-4fce-3236-812a-b80efff0b62b");
  for (const char* name : {"abc", "Steve", "x_Y_z"}) {
    const std::string u = offline_uuid(name);
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[14], '3');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
  }
  EXPECT_NE(offline_uuid("steve"), offline_uuid("Steve"));
}

TEST(OfflineName, AddTrimsFindsAndKeepsTheActiveAccount) {
  AccountFile store;
  auto first = add_offline(store, "  Steve\t");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Steve");
  EXPECT_EQ(first->id.rfind("of-", 0), 0u);
  EXPECT_EQ(store.active_id, first->id);

  auto again = add_offline(store, "Steve");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(store.accounts.size(), 1u);

  auto other = add_offline(store, "steve");
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, first->id);
  EXPECT_EQ(store.accounts.back().id, other->id);
  EXPECT_EQ(store.active_id, first->id);

  auto bad = add_offline(store, " a b ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "Offline account name 'a b' is not valid for Minecraft (reason: InvalidChars)");
  EXPECT_EQ(store.accounts.size(), 2u);
}

}  // namespace
}  // namespace quarnel::accounts
